#include "platform/sdl/window.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/http.h"
#include "platform/log.h"
#include "platform/picture_worker.h"
#include "platform/sdl/renderer_cache.h"

namespace fw {

namespace {

struct Layout {
  float scale = 1;
  float offsetX = 0;
  float offsetY = 0;
};

Layout Fit(int width, int height) {
  Layout l;
  l.scale = std::min(width / Window::kReferenceWidth, height / Window::kReferenceHeight);
  l.offsetX = (width - Window::kReferenceWidth * l.scale) / 2;
  l.offsetY = (height - Window::kReferenceHeight * l.scale) / 2;
  return l;
}

uint8_t Channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

std::string KeyName(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "Return";
    case SDLK_BACKSPACE:
      return "Backspace";
    case SDLK_DELETE:
      return "Delete";
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return "Escape";
    case SDLK_TAB:
      return "Tab";
    case SDLK_LEFT:
      return "Left";
    case SDLK_RIGHT:
      return "Right";
    case SDLK_UP:
      return "Up";
    case SDLK_DOWN:
      return "Down";
    case SDLK_HOME:
      return "Home";
    case SDLK_END:
      return "End";
    case SDLK_SPACE:
      return "Space";
    default:
      return SDL_GetKeyName(key);
  }
}

}  // namespace

struct Window::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool sdlStarted = false;
  bool ttfStarted = false;
  std::string fontFile, boldFontFile;
  SDL_FingerID finger = -1;        // the finger that is the pointer now
  std::map<int, TTF_Font*> fonts;  // key: pixel size * 2 + bold
  uint64_t generation = 0;         // bumped every draw; caches drop what the last draw did not use

  std::unique_ptr<PictureTextures> pictures;

  struct TextTexture {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    SDL_Rect ink{0, 0, 0, 0};  // the glyphs' pixels inside the texture
    uint64_t used = 0;
    // Laid out for a reveal: each line's bytes in the text and its width; lines are lineSkip apart.
    struct Line {
      std::size_t begin = 0, end = 0;
      int width = 0;
    };
    std::vector<Line> lines;
    int lineSkip = 0;
  };
  std::unordered_map<std::string, TextTexture> texts;

  Layout layout;
  FrameDamage damage;
  bool noting = false;       // DrawElement notes the drawn state instead of drawing
  bool keepsPixels = false;  // the software renderer: what it drew stays in the window's surface
  // Other renderers draw into this texture, which keeps the last frame for a partial redraw, and
  // copy it to the window; nullptr when the renderer has no render targets.
  SDL_Texture* canvas = nullptr;
  bool canvasFailed = false;
  bool frameInTexture = false;
  std::atomic<bool> redrawAll{true};
  std::atomic<bool> canvasLost{false};
  int drawnWidth = 0, drawnHeight = 0;

  ~Impl() {
    if (renderer) SDL_DelEventWatch(WatchEvents, this);
    pictures.reset();
    if (canvas) SDL_DestroyTexture(canvas);
    for (auto& [k, t] : texts) SDL_DestroyTexture(t.texture);
    for (auto& [k, f] : fonts) TTF_CloseFont(f);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (ttfStarted) TTF_Quit();
    if (sdlStarted) SDL_Quit();  // all of it: the subsystem alone leaves the desktop bus connection
  }

  TTF_Font* Font(int pixels, bool bold) {
    int key = pixels * 2 + (bold ? 1 : 0);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    TTF_Font* font = TTF_OpenFont((bold ? boldFontFile : fontFile).c_str(), pixels);
    if (!font && bold) font = TTF_OpenFont(fontFile.c_str(), pixels);
    if (!font) LogError(std::string("Window: cannot open font: ") + TTF_GetError());
    fonts[key] = font;
    return font;
  }

  // The text drawn white into t's texture, wrapped at `wrap` pixels (0: at line feeds only).
  bool Render(TextTexture& t, TTF_Font* font, const std::string& text, TextAlign align, Uint32 wrap) {
    TTF_SetFontWrappedAlign(font, align == TextAlign::Center  ? TTF_WRAPPED_ALIGN_CENTER
                                  : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                              : TTF_WRAPPED_ALIGN_LEFT);
    SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{255, 255, 255, 255}, wrap);
    if (!surface) return false;
    t.texture = SDL_CreateTextureFromSurface(renderer, surface);
    t.w = surface->w;
    t.h = surface->h;
    t.ink = InkOf(surface);
    SDL_FreeSurface(surface);
    if (!t.texture) return false;
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
    return true;
  }

  // The cached texture of a text in one size, weight, wrap and alignment; `render` makes it the
  // first time. `kind` keeps apart textures of one text laid out in different ways.
  template <class RenderFn>
  TextTexture* CachedText(const char* kind, const std::string& text, int pixels, bool bold, int wrap, TextAlign align,
                          RenderFn render) {
    std::string key = kind + std::to_string(pixels) + (bold ? "b" : "r") + std::to_string(wrap) + "/" +
                      std::to_string(static_cast<int>(align)) + "/" + text;
    auto it = texts.find(key);
    if (it == texts.end()) {
      TTF_Font* font = Font(pixels, bold);
      if (!font) return nullptr;
      TextTexture t;
      if (!render(t, font)) return nullptr;
      it = texts.emplace(key, std::move(t)).first;
    }
    it->second.used = generation;
    return &it->second;
  }

  TextTexture* TextTextureFor(const std::string& text, int pixels, bool bold, int wrap, TextAlign align) {
    return CachedText("", text, pixels, bold, wrap, align, [&](TextTexture& t, TTF_Font* font) {
      return Render(t, font, text, align, static_cast<Uint32>(std::max(wrap, 1)));
    });
  }

  // The bounds of a rendered text's clearly drawn pixels (antialiased edges below a quarter
  // coverage left out), for the check that every text lies inside its box.
  static SDL_Rect InkOf(SDL_Surface* surface) {
    const SDL_PixelFormat* f = surface->format;
    if (f->BytesPerPixel != 4 || !f->Amask || SDL_LockSurface(surface) != 0) return {0, 0, surface->w, surface->h};
    int x0 = surface->w, y0 = surface->h, x1 = -1, y1 = -1;
    for (int y = 0; y < surface->h; ++y) {
      const auto* row =
          reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface->pixels) + y * surface->pitch);
      for (int x = 0; x < surface->w; ++x)
        if (((row[x] & f->Amask) >> f->Ashift) >= 64) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    SDL_UnlockSurface(surface);
    return x1 < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }

  // Texts longer than this many bytes are laid out only as far as their box shows.
  static constexpr std::size_t kLongText = 2048;

  std::vector<Window::DrawnText>* drawnTexts = nullptr;  // set while TextsDrawn paints
  const Element* drawing = nullptr;
  static int Width(TTF_Font* font, const std::string& text) {
    int w = 0, h = 0;
    return !font || text.empty() || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0 ? 0 : w;
  }

  // A letter's advance in a font, kept: a text is measured letter by letter.
  std::unordered_map<uint64_t, int> advances;
  uint64_t linesLaidOut = 0;
  int Advance(TTF_Font* font, int fontKey, uint32_t letter) {
    const uint64_t key = static_cast<uint64_t>(fontKey) << 21 | (letter & 0x1FFFFF);
    auto it = advances.find(key);
    if (it != advances.end()) return it->second;
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (TTF_GlyphMetrics32(font, letter, &minx, &maxx, &miny, &maxy, &advance) != 0) advance = 0;
    advances.emplace(key, advance);
    return advance;
  }

  // The text broken into lines no wider than `wrap` at spaces and at line feeds (a word wider than
  // a line between letters), no more than `maxLines`: the work is that of the lines drawn.
  std::vector<TextTexture::Line> BreakLines(int pixels, bool bold, const std::string& text, int wrap,
                                            std::size_t maxLines) {
    TTF_Font* font = Font(pixels, bold);
    const int key = pixels * 2 + (bold ? 1 : 0);
    std::vector<TextTexture::Line> lines;
    for (const TextLine& l : BreakTextLines(text, static_cast<float>(wrap), maxLines, [&](uint32_t letter) {
           return font ? static_cast<float>(Advance(font, key, letter)) : 0.0f;
         }))
      lines.push_back({l.begin, l.end, Width(font, text.substr(l.begin, l.end - l.begin))});
    linesLaidOut += lines.size();
    return lines;
  }

  // The text laid out with our own line breaks, so every line's place is known (for a reveal), and
  // only as far as `maxLines` (the lines the box can show, for a long text).
  TextTexture* RevealTextureFor(const std::string& text, int pixels, bool bold, int wrap, TextAlign align,
                                std::size_t maxLines) {
    const std::string kind = "reveal" + std::to_string(maxLines) + "/";
    return CachedText(kind.c_str(), text, pixels, bold, wrap, align, [&](TextTexture& t, TTF_Font* font) {
      t.lines = BreakLines(pixels, bold, text, std::max(wrap, 1), maxLines);
      t.lineSkip = TTF_FontLineSkip(font);
      std::string broken;
      for (const TextTexture::Line& line : t.lines) {
        if (&line != &t.lines.front()) broken += '\n';
        broken.append(text, line.begin, line.end - line.begin);
      }
      // A wrap length of 0 breaks at the line feeds only.
      return Render(t, font, broken, align, 0);
    });
  }

  // Draws the first `letters` code points of a text laid out by RevealTextureFor at `at`: whole
  // lines, then the start of the line being revealed.
  void DrawRevealed(const TextTexture& t, const std::string& text, int letters, int pixels, bool bold, TextAlign align,
                    SDL_FPoint at) {
    std::size_t end = 0;
    for (int n = 0; end < text.size() && n < letters; ++n) {
      ++end;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
      const TextTexture::Line& line = t.lines[i];
      if (line.begin >= end) break;
      const int width =
          line.end <= end ? line.width : Width(Font(pixels, bold), text.substr(line.begin, end - line.begin));
      const int left = align == TextAlign::Center  ? (t.w - line.width) / 2
                       : align == TextAlign::Right ? t.w - line.width
                                                   : 0;
      const int top = static_cast<int>(i) * t.lineSkip;
      const int height = std::min(t.lineSkip, t.h - top);
      if (width <= 0 || height <= 0) continue;
      SDL_Rect src{left, top, std::min(width, t.w - left), height};
      SDL_FRect dst{at.x + static_cast<float>(left), at.y + static_cast<float>(top), static_cast<float>(src.w),
                    static_cast<float>(src.h)};
      SDL_RenderCopyF(renderer, t.texture, &src, &dst);
    }
  }

  void DropUnused() {
    pictures->EndDraw();
    for (auto it = texts.begin(); it != texts.end();) {
      if (it->second.used != generation) {
        SDL_DestroyTexture(it->second.texture);
        it = texts.erase(it);
      } else {
        ++it;
      }
    }
  }

  SDL_FRect ToWindow(const Rect& r) const {
    return {layout.offsetX + r.x * layout.scale, layout.offsetY + r.y * layout.scale, r.w * layout.scale,
            r.h * layout.scale};
  }

  void DrawPicture(const Picture& picture, SDL_FRect dst, float alpha) {
    float a = picture.color.a * alpha;
    if (a <= 0 || picture.fillAmount <= 0) return;
    float fill = std::min(picture.fillAmount, 1.0f);
    SDL_RendererFlip flip = SDL_FLIP_NONE;
    if (dst.w < 0) {
      dst.x += dst.w, dst.w = -dst.w;
      flip = static_cast<SDL_RendererFlip>(flip | SDL_FLIP_HORIZONTAL);
    }
    if (dst.h < 0) {
      dst.y += dst.h, dst.h = -dst.h;
      flip = static_cast<SDL_RendererFlip>(flip | SDL_FLIP_VERTICAL);
    }
    if (!picture.image || picture.image->Empty()) {
      // No picture: a plain panel in the colour.
      SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(renderer, Channel(picture.color.r), Channel(picture.color.g), Channel(picture.color.b),
                             Channel(a));
      dst.w *= fill;
      SDL_RenderFillRectF(renderer, &dst);
      return;
    }
    const Image& img = *picture.image;
    if (picture.preserveAspect) {
      // By the size it came at: a picture kept smaller keeps its place.
      const float sw = static_cast<float>(img.SourceWidth()), sh = static_cast<float>(img.SourceHeight());
      float k = std::min(dst.w / sw, dst.h / sh);
      float w = sw * k, h = sh * k;
      dst = {dst.x + (dst.w - w) / 2, dst.y + (dst.h - h) / 2, w, h};
    }
    SDL_Rect src{0, 0, img.width, img.height};
    if (fill < 1) {
      src.w = std::max(1, static_cast<int>(std::lround(img.width * fill)));
      dst.w *= fill;
    }
    pictures->Draw(picture.image, src, dst, flip,
                   {Channel(picture.color.r), Channel(picture.color.g), Channel(picture.color.b), Channel(a)});
  }

  void DrawText(const Text& style, const std::string& content, SDL_FRect box, float alpha) {
    float a = style.color.a * alpha;
    if (content.empty() || a <= 0) return;
    if (box.w < 0) box.x += box.w, box.w = -box.w;
    if (box.h < 0) box.y += box.h, box.h = -box.h;
    float s = layout.scale;
    SDL_FRect inner{box.x + style.marginLeft * s, box.y + style.marginTop * s,
                    box.w - (style.marginLeft + style.marginRight) * s,
                    box.h - (style.marginTop + style.marginBottom) * s};
    if (inner.w < 1 || inner.h < 1) return;
    int pixels = std::max(1, static_cast<int>(std::lround(style.fontSize * s)));
    const bool reveal = style.revealed >= 0;
    // A long text is laid out by our own breaker, only as far as the box shows: the font's wrapper
    // would lay out and draw all of it, however long, before any of it is seen.
    const bool laidOutHere = reveal || content.size() > kLongText;
    TTF_Font* font = Font(pixels, style.bold);
    const int lineSkip = font ? std::max(1, TTF_FontLineSkip(font)) : 1;
    const std::size_t maxLines = static_cast<std::size_t>(inner.h / static_cast<float>(lineSkip)) + 1;
    TextTexture* t =
        laidOutHere ? RevealTextureFor(content, pixels, style.bold, static_cast<int>(inner.w), style.align, maxLines)
                    : TextTextureFor(content, pixels, style.bold, static_cast<int>(inner.w), style.align);
    if (!t) return;
    float x = inner.x;
    if (style.align == TextAlign::Center) x = inner.x + (inner.w - t->w) / 2;
    if (style.align == TextAlign::Right) x = inner.x + inner.w - t->w;
    // Centred labels (buttons) sit in the middle of their box; others start at the top.
    float y = style.align == TextAlign::Center ? inner.y + (inner.h - t->h) / 2 : inner.y;
    SDL_FRect dst{x, y, static_cast<float>(t->w), static_cast<float>(t->h)};
    // Clip to the element's box: long texts do not spill over their neighbours.
    SDL_Rect oldClip;
    SDL_RenderGetClipRect(renderer, &oldClip);
    bool hadClip = SDL_RenderIsClipEnabled(renderer);
    SDL_Rect clip{static_cast<int>(std::floor(box.x)), static_cast<int>(std::floor(box.y)),
                  static_cast<int>(std::ceil(box.x + box.w) - std::floor(box.x)),
                  static_cast<int>(std::ceil(box.y + box.h) - std::floor(box.y))};
    if (hadClip) SDL_IntersectRect(&clip, &oldClip, &clip);
    SDL_RenderSetClipRect(renderer, &clip);
    SDL_SetTextureColorMod(t->texture, Channel(style.color.r), Channel(style.color.g), Channel(style.color.b));
    SDL_SetTextureAlphaMod(t->texture, Channel(a));
    if (reveal)
      DrawRevealed(*t, content, style.revealed, pixels, style.bold, style.align, {dst.x, dst.y});
    else
      SDL_RenderCopyF(renderer, t->texture, nullptr, &dst);
    SDL_RenderSetClipRect(renderer, hadClip ? &oldClip : nullptr);
    if (drawnTexts && drawing) {
      Window::DrawnText d;
      for (const Element* at = drawing; at && at->parent(); at = at->parent())
        d.path = at->name() + (d.path.empty() ? "" : "/" + d.path);
      d.text = content;
      d.box = {box.x, box.y, box.w, box.h};
      d.ink = {dst.x + static_cast<float>(t->ink.x), dst.y + static_cast<float>(t->ink.y), static_cast<float>(t->ink.w),
               static_cast<float>(t->ink.h)};
      if (hadClip)
        d.clip = Rect{static_cast<float>(oldClip.x), static_cast<float>(oldClip.y), static_cast<float>(oldClip.w),
                      static_cast<float>(oldClip.h)};
      drawnTexts->push_back(std::move(d));
    }
  }

  void DrawElement(Element& e, float parentAlpha) {
    if (!e.activeSelf() || e.IsBeingDestroyed()) return;
    float alpha = parentAlpha * e.alpha;
    SDL_FRect box = ToWindow(e.WorldRect());
    if (alpha > 0 && noting) Note(e, box, alpha);
    if (alpha > 0 && !noting) {
      drawing = &e;
      if (e.picture) DrawPicture(*e.picture, box, alpha);
      if (e.input) {
        Text style = e.text ? *e.text : Text{};
        if (e.input->text.empty()) {
          style.color.a *= 0.5f;  // the hint is the field's text, dimmed
          DrawText(style, e.input->hint, box, alpha);
        } else {
          DrawText(style, e.input->focused ? e.input->text + "|" : e.input->text, box, alpha);
        }
      } else if (e.text) {
        DrawText(*e.text, e.text->text, box, alpha);
      }
    }
    // Children of scroll views are clipped to the view.
    SDL_Rect oldClip;
    bool hadClip = SDL_RenderIsClipEnabled(renderer);
    if (e.scroll) {
      SDL_RenderGetClipRect(renderer, &oldClip);
      SDL_FRect b = box;
      if (b.w < 0) b.x += b.w, b.w = -b.w;
      if (b.h < 0) b.y += b.h, b.h = -b.h;
      SDL_Rect clip{static_cast<int>(std::floor(b.x)), static_cast<int>(std::floor(b.y)),
                    static_cast<int>(std::ceil(b.w)), static_cast<int>(std::ceil(b.h))};
      if (hadClip) SDL_IntersectRect(&clip, &oldClip, &clip);
      SDL_RenderSetClipRect(renderer, &clip);
    }
    for (std::size_t i = 0; i < e.ChildCount(); ++i) DrawElement(*e.Child(i), alpha);
    if (e.scroll) SDL_RenderSetClipRect(renderer, hadClip ? &oldClip : nullptr);
  }

  // The drawn state of an element: everything that decides its pixels.
  void Note(const Element& e, const SDL_FRect& box, float alpha) {
    std::string state;
    auto put = [&state](const auto& v) { state.append(reinterpret_cast<const char*>(&v), sizeof v); };
    auto text = [&](const std::string& t) {
      put(t.size());
      state += t;
    };
    put(&e), put(box), put(alpha);
    if (e.picture) {
      const Picture& p = *e.picture;
      put(p.image.get()), put(p.image ? p.image->version : 0), put(p.color), put(p.fillAmount);
      put(p.preserveAspect);
    }
    if (e.text || e.input) {
      Text style = e.text ? *e.text : Text{};
      text(style.text), put(style.color), put(style.fontSize), put(style.marginLeft), put(style.marginTop);
      put(style.marginRight), put(style.marginBottom), put(style.align), put(style.bold), put(style.revealed);
    }
    if (e.input) text(e.input->text), text(e.input->hint), put(e.input->focused);
    // The area it may touch: its box in whole pixels and one more for filtering, inside the clip.
    SDL_FRect b = box;
    if (b.w < 0) b.x += b.w, b.w = -b.w;
    if (b.h < 0) b.y += b.h, b.h = -b.h;
    int x0 = static_cast<int>(std::floor(b.x)) - 1, y0 = static_cast<int>(std::floor(b.y)) - 1;
    SDL_Rect area{x0, y0, static_cast<int>(std::ceil(b.x + b.w)) + 1 - x0,
                  static_cast<int>(std::ceil(b.y + b.h)) + 1 - y0};
    if (SDL_RenderIsClipEnabled(renderer)) {
      SDL_Rect clip;
      SDL_RenderGetClipRect(renderer, &clip);
      put(clip);
      if (!SDL_IntersectRect(&area, &clip, &area)) area = {0, 0, 0, 0};
    }
    damage.Add(std::move(state), area);
  }

  // The canvas for a `w` x `h` output; false when the renderer cannot draw into one.
  bool EnsureCanvas(int w, int h) {
    if (canvasLost.exchange(false) && canvas) {
      SDL_DestroyTexture(canvas);
      canvas = nullptr;
    }
    int cw = 0, ch = 0;
    if (canvas && SDL_QueryTexture(canvas, nullptr, nullptr, &cw, &ch) == 0 && cw == w && ch == h) return true;
    if (canvas) SDL_DestroyTexture(canvas);
    canvas = nullptr;
    if (canvasFailed) return false;
    canvas = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!canvas) {
      canvasFailed = true;
      return false;
    }
    SDL_SetTextureBlendMode(canvas, SDL_BLENDMODE_NONE);
    redrawAll = true;  // a new canvas holds nothing yet
    return true;
  }

  void Render(Element& screenRoot, Element& persistentRoot) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    layout = Fit(w, h);
    bool useCanvas = (!keepsPixels || frameInTexture) && EnsureCanvas(w, h);
    if (useCanvas) SDL_SetRenderTarget(renderer, canvas);
    // What changed since the last draw, when the last frame's pixels are kept.
    noting = true;
    SDL_RenderSetClipRect(renderer, nullptr);
    DrawElement(screenRoot, 1);
    DrawElement(persistentRoot, 1);
    noting = false;
    bool all = !(keepsPixels || useCanvas) || redrawAll.exchange(false) || w != drawnWidth || h != drawnHeight;
    drawnWidth = w, drawnHeight = h;
    SDL_Rect area = damage.Finish(all, {0, 0, w, h});
    if (area.w > 0 && area.h > 0) {
      pictures->TakeMadeCopies();
      Paint(screenRoot, persistentRoot, all ? nullptr : &area);
      if (!all && pictures->TakeMadeCopies()) Paint(screenRoot, persistentRoot, nullptr);
    }
    if (useCanvas) {
      SDL_SetRenderTarget(renderer, nullptr);
      SDL_RenderCopy(renderer, canvas, nullptr, nullptr);
    }
  }

  // Draws the tree inside `area` (everything when null) over black.
  void Paint(Element& screenRoot, Element& persistentRoot, const SDL_Rect* area) {
    ++generation;
    pictures->BeginDraw();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    if (!area) {
      SDL_RenderClear(renderer);
    } else {
      SDL_RenderSetClipRect(renderer, area);
      SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
      SDL_RenderFillRect(renderer, area);
    }
    DrawElement(screenRoot, 1);
    DrawElement(persistentRoot, 1);
    SDL_RenderSetClipRect(renderer, nullptr);
    DropUnused();
  }

  // Window events (exposed, resized, shown) and lost textures: the next draw redraws everything.
  static int WatchEvents(void* impl, SDL_Event* ev) {
    if (ev->type == SDL_WINDOWEVENT || ev->type == SDL_RENDER_TARGETS_RESET || ev->type == SDL_RENDER_DEVICE_RESET)
      static_cast<Impl*>(impl)->redrawAll = true;
    if (ev->type == SDL_RENDER_DEVICE_RESET) static_cast<Impl*>(impl)->canvasLost = true;
    return 0;
  }
};

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Window::Window(Runtime& runtime, WindowOptions options)
    : runtime_(runtime), options_(std::move(options)), input_(runtime), impl_(std::make_unique<Impl>()) {
  impl_->fontFile = options_.fontFile;
  impl_->frameInTexture = options_.frameInTexture;
  impl_->boldFontFile = options_.boldFontFile;
  if (options_.headless) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    // A plain memory framebuffer: no GL driver is loaded behind the software renderer.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error_ = std::string("cannot start SDL video: ") + SDL_GetError();
    return;
  }
  impl_->sdlStarted = true;
  if (TTF_Init() != 0) {
    error_ = std::string("cannot start SDL_ttf: ") + TTF_GetError();
    return;
  }
  impl_->ttfStarted = true;
  Uint32 flags = options_.headless ? SDL_WINDOW_HIDDEN : (SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  impl_->window = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   options_.width, options_.height, flags);
  if (!impl_->window) {
    error_ = std::string("cannot open a window: ") + SDL_GetError();
    return;
  }
  Uint32 rendererFlags = options_.headless ? SDL_RENDERER_SOFTWARE : 0;
  impl_->renderer = SDL_CreateRenderer(impl_->window, -1, rendererFlags);
  if (!impl_->renderer && !options_.headless)
    impl_->renderer = SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_SOFTWARE);
  if (!impl_->renderer) {
    error_ = std::string("cannot create a renderer: ") + SDL_GetError();
    return;
  }
  impl_->pictures = std::make_unique<PictureTextures>(impl_->renderer);
  SDL_RendererInfo info{};
  impl_->keepsPixels = SDL_GetRendererInfo(impl_->renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
  SDL_AddEventWatch(Impl::WatchEvents, impl_.get());
  if (!impl_->Font(20, false)) {
    error_ = "cannot open the font " + options_.fontFile;
    return;
  }
  ok_ = true;
  runtime_.SetRenderer(this);
  runtime_.services.textMetrics = this;
  poller_ = runtime_.AddPoller([this] { PollEvents(); });
  // A wake from another thread: an event ends SDL's wait; the flag ends a headless sleep. Both
  // outlive the window in the waker's copy, so a late wake does no harm.
  wakeEvent_ = SDL_RegisterEvents(1);
  runtime_.SetWaker([woken = woken_, type = wakeEvent_] {
    *woken = true;
    if (type == static_cast<uint32_t>(-1)) return;
    SDL_Event ev{};
    ev.type = type;
    SDL_PushEvent(&ev);
  });
  runtime_.RequestDraw();
}

Window::~Window() {
  poller_.Remove();
  runtime_.SetWaker(nullptr);
  if (ok_) runtime_.SetRenderer(nullptr);
  if (runtime_.services.textMetrics == this) runtime_.services.textMetrics = nullptr;
}

float Window::Advance(uint32_t letter, float fontSize, bool bold) {
  const int pixels = std::max(1, static_cast<int>(std::lround(fontSize)));
  TTF_Font* font = impl_->Font(pixels, bold);
  return font ? static_cast<float>(impl_->Advance(font, pixels * 2 + (bold ? 1 : 0), letter)) : fontSize * 0.55f;
}

float Window::LineHeight(float fontSize, bool bold) {
  const int pixels = std::max(1, static_cast<int>(std::lround(fontSize)));
  TTF_Font* font = impl_->Font(pixels, bold);
  return font ? static_cast<float>(TTF_FontLineSkip(font)) : fontSize * 1.25f;
}

uint64_t Window::linesLaidOut() const { return impl_->linesLaidOut; }

Vec2 Window::ToReference(float windowX, float windowY) const {
  int w = options_.width, h = options_.height;
  if (impl_->window) SDL_GetWindowSize(impl_->window, &w, &h);
  Layout l = Fit(w, h);
  return {(windowX - l.offsetX) / l.scale, (windowY - l.offsetY) / l.scale};
}

float Window::PictureScale() const {
  int w = 0, h = 0;
  if (!ok_ || !impl_->renderer || SDL_GetRendererOutputSize(impl_->renderer, &w, &h) != 0 || w <= 0 || h <= 0) return 1;
  return Fit(w, h).scale;  // as Render lays the tree out
}

void Window::Draw(Element& screenRoot, Element& persistentRoot) {
  if (!ok_) return;
  impl_->Render(screenRoot, persistentRoot);
  SDL_RenderPresent(impl_->renderer);
  ++drawCount_;
}

ImagePtr Window::Capture() {
  if (!ok_) return nullptr;
  impl_->Render(runtime_.ScreenRoot(), runtime_.PersistentRoot());
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(impl_->renderer, &w, &h);
  auto image = Image::Make(w, h, 0);
  if (SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_RGBA32, image->pixels.data(), w * 4) != 0) {
    LogError(std::string("Window: cannot read pixels: ") + SDL_GetError());
    return nullptr;
  }
  SDL_RenderPresent(impl_->renderer);
  ++drawCount_;
  return image;
}

std::vector<Window::DrawnText> Window::TextsDrawn() {
  std::vector<DrawnText> texts;
  if (!ok_) return texts;
  impl_->redrawAll = true;
  impl_->drawnTexts = &texts;
  impl_->Render(runtime_.ScreenRoot(), runtime_.PersistentRoot());
  impl_->drawnTexts = nullptr;
  impl_->drawing = nullptr;
  SDL_RenderPresent(impl_->renderer);
  ++drawCount_;
  return texts;
}

bool Window::FullScreen() const {
  return impl_->window && (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void Window::SetFullScreen(bool on) {
  if (!impl_->window || options_.headless || FullScreen() == on) return;
  // The desktop's own resolution: the stage keeps its shape, letterboxed, as in a resized window.
  if (SDL_SetWindowFullscreen(impl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    LogError(std::string("Window: cannot change full screen: ") + SDL_GetError());
    return;
  }
  runtime_.RequestDraw();
  if (onFullScreenChanged) onFullScreenChanged(on);
}

void Window::ToggleFullScreen() { SetFullScreen(!FullScreen()); }

void Window::PollEvents() {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_QUIT:  // the window closed, or SIGTERM or SIGINT (SDL's handlers), headless too
        runtime_.Quit();
        break;
      // A touch screen's fingers come as finger events (below); the mouse events SDL may make
      // of them would press twice.
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.button == SDL_BUTTON_LEFT && ev.button.which != SDL_TOUCH_MOUSEID)
          input_.PointerDown(ToReference(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)));
        break;
      case SDL_MOUSEBUTTONUP:
        if (ev.button.button == SDL_BUTTON_LEFT && ev.button.which != SDL_TOUCH_MOUSEID)
          input_.PointerUp(ToReference(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)));
        break;
      case SDL_MOUSEMOTION:
        if (input_.PointerPressed() && ev.motion.which != SDL_TOUCH_MOUSEID)
          input_.PointerMove(ToReference(static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)));
        break;
      // The first finger is the pointer (taps, drags, flings); others are ignored. Positions
      // are shares of the window.
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        if (ev.type == SDL_FINGERDOWN && !input_.PointerPressed()) impl_->finger = ev.tfinger.fingerId;
        if (ev.tfinger.fingerId != impl_->finger) break;
        int w = options_.width, h = options_.height;
        if (impl_->window) SDL_GetWindowSize(impl_->window, &w, &h);
        Vec2 at = ToReference(ev.tfinger.x * static_cast<float>(w), ev.tfinger.y * static_cast<float>(h));
        if (ev.type == SDL_FINGERDOWN) {
          input_.PointerDown(at);
        } else if (ev.type == SDL_FINGERMOTION) {
          if (input_.PointerPressed()) input_.PointerMove(at);
        } else {
          if (input_.PointerPressed()) input_.PointerUp(at);
          impl_->finger = -1;
        }
        break;
      }
      case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        float notches = ev.wheel.preciseY != 0 ? ev.wheel.preciseY : static_cast<float>(ev.wheel.y);
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        input_.Wheel(ToReference(static_cast<float>(x), static_cast<float>(y)), notches);
        runtime_.RequestDraw();
        break;
      }
      case SDL_KEYDOWN:
        if (ev.key.keysym.sym == SDLK_F11 && ev.key.repeat == 0) {
          ToggleFullScreen();
          break;
        }
        input_.Key(KeyName(ev.key.keysym.sym));
        break;
      case SDL_TEXTINPUT:
        input_.TextInput(ev.text.text);
        break;
      case SDL_WINDOWEVENT:
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            runtime_.SetFocus(true);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            runtime_.SetFocus(false);
            break;
          case SDL_WINDOWEVENT_MINIMIZED:
            runtime_.SetPause(true);
            break;
          case SDL_WINDOWEVENT_RESTORED:
            runtime_.SetPause(false);
            runtime_.RequestDraw();
            break;
          default:
            runtime_.RequestDraw();  // exposed, resized, moved: redraw once
            break;
        }
        break;
      default:
        break;
    }
  }
}

double Window::SecondsToNextFrame() {
  if (runtime_.clockMode() != ClockMode::Real) return 0;
  const Services& services = runtime_.services;
  bool drewLast = drawCount_ != lastDrawnAt_;
  bool networkBusy = services.http && services.http->InFlight() > 0;
  bool picturesBusy = services.pictures && services.pictures->Pending() > 0;
  bool busy = drewLast || runtime_.NeedsDraw() || input_.PointerPressed() || networkBusy || picturesBusy;
  double t = SteadySeconds();
  if (busy) lastBusySeconds_ = t;
  double sinceFrame = t - lastFrameSeconds_;
  double period = 1.0 / std::max(1.0, options_.framesPerSecond);
  double wait = period - sinceFrame;
  // At rest: up to the next frame asked for, never faster than the frame rate.
  if (!busy && t - lastBusySeconds_ >= options_.settleSeconds)
    wait = std::max(wait, std::min(options_.idleFrameSeconds, runtime_.SecondsToWake() - sinceFrame));
  if (woken_->exchange(false)) wait = 0;
  return std::max(0.0, wait);
}

void Window::RunFrameNow() {
  lastFrameSeconds_ = SteadySeconds();
  lastDrawnAt_ = drawCount_;
  runtime_.RunFrame();
}

void Window::Step() {
  double wait = SecondsToNextFrame();
  if (wait > 0) {
    // The offscreen driver cannot block on events (SDL would poll every millisecond) and has
    // none to deliver: sleep instead, in slices, so a wake ends it.
    if (options_.headless) {
      double until = SteadySeconds() + wait;
      while (!woken_->load() && SteadySeconds() < until)
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(0.005, until - SteadySeconds())));
    } else {
      SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(wait * 1000)));
    }
    woken_->store(false);
  }
  RunFrameNow();
}

void Window::Run() {
  while (!runtime_.QuitRequested()) Step();
}

bool ShowMessageWindow(const std::string& title, const std::string& text) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title.c_str(), text.c_str(), nullptr) == 0;
}

}  // namespace fw
