/*
 * Draws pictures from cached textures and works out which area changed between two draws. Draw
 * prefers a copy already scaled to the target size, makes one when that size has settled, and
 * otherwise falls back on the full-size texture. Both caches stamp an entry with generation_ when
 * it is used; EndDraw, called once the pictures are drawn, drops entries without the current
 * stamp. FrameDamage separately compares the records of two successive draws by position.
 */
#include "platform/sdl/renderer_cache.h"

#include <algorithm>
#include <functional>

#include "platform/log.h"

namespace fw {

namespace {

bool AllOpaque(const Image& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 255) return false;
  return true;
}

void Destroy(SDL_Texture* texture) {
  if (texture) SDL_DestroyTexture(texture);
}

// The software renderer's own filter when it scales a texture (linear, per channel): `src` of the
// picture into the whole of `into`.
bool Stretch(const Image& image, const SDL_Rect* src, SDL_Surface* into) {
  // The surface borrows the picture's pixels without copying them; the cast is needed because SDL
  // takes a non-const pointer, though the stretch only reads.
  SDL_Surface* whole = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.pixels.data()), image.width,
                                                          image.height, 32, image.width * 4, SDL_PIXELFORMAT_RGBA32);
  bool ok = whole && into && SDL_SoftStretchLinear(whole, src, into, nullptr) == 0;
  SDL_FreeSurface(whole);
  return ok;
}

}  // namespace

ImagePtr ScalePicture(const Image& image, int width, int height) {
  if (image.Empty() || width <= 0 || height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  auto scaled = std::make_shared<Image>();
  scaled->width = width;
  scaled->height = height;
  scaled->pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // Wraps the result's own buffer, so the stretch writes straight into it; the resize must come
  // first because it can move the buffer.
  SDL_Surface* into =
      SDL_CreateRGBSurfaceWithFormatFrom(scaled->pixels.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
  bool ok = Stretch(image, nullptr, into);
  SDL_FreeSurface(into);
  return ok ? scaled : nullptr;
}

PictureTextures::~PictureTextures() { Clear(); }

std::size_t PictureTextures::KeyHash::operator()(const ScaledKey& k) const {
  std::size_t h = std::hash<const void*>()(k.image);
  for (int v : {k.sx, k.sy, k.sw, k.sh, k.w, k.h}) h = h * 1000003u ^ std::hash<int>()(v);
  return h;
}

// Looks for an entry of this picture under another key from the previous draw: with generation_ at
// 8, one last used at 7. Another source rectangle counts too.
bool PictureTextures::ResizedSinceLastDraw(const Image* image, const ScaledKey& now) const {
  for (const auto& [key, entry] : scaled_)
    if (key.image == image && !(key == now) && entry.used + 1 == generation_) return true;
  return false;
}

// The caches are keyed by raw address, which a new picture can reuse once the old one is freed.
// The weak pointer tells the two apart; a changed version also makes an entry stale.
bool PictureTextures::Fresh(const Entry& entry, const ImagePtr& image) const {
  return entry.image.lock() == image && entry.version == image->version;
}

// Returns nullptr when SDL cannot convert the pixels or create the texture; the entry then has no
// texture, so the next call tries again.
PictureTextures::Entry* PictureTextures::Full(const ImagePtr& image) {
  auto& entry = full_[image.get()];
  if (entry.texture && !Fresh(entry, image)) {
    Destroy(entry.texture);
    entry.texture = nullptr;
  }
  if (!entry.texture) {
    // In the scaled copies' format: a picture kept at the size it is drawn then blends exactly as
    // its copy would have.
    const int pitch = image->width * 4;
    std::vector<uint8_t> argb(image->pixels.size());
    if (SDL_ConvertPixels(image->width, image->height, SDL_PIXELFORMAT_RGBA32, image->pixels.data(), pitch,
                          SDL_PIXELFORMAT_ARGB8888, argb.data(), pitch) != 0)
      return nullptr;
    entry.texture =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, image->width, image->height);
    if (!entry.texture) return nullptr;
    SDL_UpdateTexture(entry.texture, nullptr, argb.data(), pitch);
    entry.opaque = AllOpaque(*image);
    entry.image = image;
    entry.version = image->version;
  }
  entry.used = generation_;
  return &entry;
}

// The same filter the software renderer applies when it scales a texture, so a scaled copy draws
// the pixels a scaled draw would.
SDL_Texture* PictureTextures::Scale(const Image& image, const SDL_Rect& src, int w, int h) const {
  SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_Surface* converted = nullptr;
  SDL_Texture* texture = nullptr;
  // Each step runs only if the one before succeeded, and SDL_FreeSurface accepts null, so every
  // failure reaches the same cleanup.
  if (Stretch(image, &src, scaled)) converted = SDL_ConvertSurfaceFormat(scaled, SDL_PIXELFORMAT_ARGB8888, 0);
  if (converted) texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (texture && SDL_UpdateTexture(texture, nullptr, converted->pixels, converted->pitch) != 0) {
    SDL_DestroyTexture(texture);
    texture = nullptr;
  }
  if (!texture) LogError(std::string("Window: cannot scale a picture: ") + SDL_GetError());
  SDL_FreeSurface(converted);
  SDL_FreeSurface(scaled);
  return texture;
}

void PictureTextures::Draw(const ImagePtr& image, SDL_Rect src, SDL_FRect dst, SDL_RendererFlip flip, SDL_Color tint) {
  // Whole pixels, as the software renderer places a copy.
  SDL_Rect at{static_cast<int>(dst.x), static_cast<int>(dst.y), static_cast<int>(dst.w), static_cast<int>(dst.h)};
  SDL_Texture* texture = nullptr;
  bool opaque = false;
  bool unscaled = at.w == src.w && at.h == src.h;
  if (at.w > 0 && at.h > 0 && !unscaled) {
    auto [it, added] = scaled_.try_emplace(ScaledKey{image.get(), src.x, src.y, src.w, src.h, at.w, at.h});
    Entry& entry = it->second;
    if (!added && !Fresh(entry, image)) {
      Destroy(entry.texture);
      entry = Entry{};
      added = true;
    }
    // Scaled at once, unless the last draw drew this picture at another size (it is being resized
    // and would be scaled again next draw): then from the second draw at the same size.
    bool settled = !added ? entry.used + 1 == generation_ : !ResizedSinceLastDraw(image.get(), it->first);
    // An entry left without a texture still gets its stamp below, which is how the next draw
    // recognises the size. A picture going from 100 to 110 wide is drawn from the full texture
    // first; at 110 again one draw later, it gets its copy.
    if (!entry.texture && settled) {
      entry.texture = Scale(*image, src, at.w, at.h);
      madeCopies_ = madeCopies_ || entry.texture;
      entry.opaque = AllOpaque(*image);
    }
    if (added) {
      entry.image = image;
      entry.version = image->version;
    }
    entry.used = generation_;
    if (entry.texture) {
      texture = entry.texture;
      opaque = entry.opaque;
      src = {0, 0, at.w, at.h};
    }
  }
  if (!texture) {
    Entry* full = Full(image);
    if (!full) return;
    texture = full->texture;
    opaque = full->opaque;
  }
  // Opaque pixels at full alpha simply replace what is below, so blending is skipped for them.
  SDL_SetTextureBlendMode(texture, opaque && tint.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetTextureColorMod(texture, tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(texture, tint.a);
  if (src.w == at.w && src.h == at.h && flip == SDL_FLIP_NONE)
    SDL_RenderCopy(renderer_, texture, &src, &at);
  else
    SDL_RenderCopyExF(renderer_, texture, &src, &dst, 0, nullptr, flip);
}

void PictureTextures::EndDraw() {
  for (auto it = full_.begin(); it != full_.end();) {
    if (it->second.used != generation_) {
      Destroy(it->second.texture);
      it = full_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = scaled_.begin(); it != scaled_.end();) {
    if (it->second.used != generation_) {
      Destroy(it->second.texture);
      it = scaled_.erase(it);
    } else {
      ++it;
    }
  }
}

// Textures belong to the renderer, so this has to run before the renderer is destroyed.
void PictureTextures::Clear() {
  for (auto& [k, e] : full_) Destroy(e.texture);
  for (auto& [k, e] : scaled_) Destroy(e.texture);
  full_.clear();
  scaled_.clear();
}

// Returns one rectangle covering all differences, clipped to `whole`. With two records before and
// three now, the third adds just its own area if the first two match. A record inserted early
// shifts the later ones, which are then compared with different neighbours.
SDL_Rect FrameDamage::Finish(bool all, SDL_Rect whole) {
  SDL_Rect area{0, 0, 0, 0};
  auto add = [&area](const SDL_Rect& r) {
    if (r.w <= 0 || r.h <= 0) return;
    if (area.w <= 0)
      area = r;
    else
      SDL_UnionRect(&area, &r, &area);
  };
  std::size_t n = std::max(previous_.size(), current_.size());
  for (std::size_t i = 0; i < n && !all; ++i) {
    const Record* was = i < previous_.size() ? &previous_[i] : nullptr;
    const Record* now = i < current_.size() ? &current_[i] : nullptr;
    if (was && now && was->state == now->state && SDL_RectEquals(&was->area, &now->area)) continue;
    // A moved record adds both areas: the old one must be repainted without it, the new one with
    // it.
    if (was) add(was->area);
    if (now) add(now->area);
  }
  // The lists rotate even when `all` is set, so the next call compares against this draw.
  previous_.swap(current_);
  current_.clear();
  if (all) return whole;
  SDL_Rect clipped{0, 0, 0, 0};
  if (!SDL_IntersectRect(&area, &whole, &clipped)) return {0, 0, 0, 0};
  return clipped;
}

}  // namespace fw
