#pragma once
// The window's picture textures. A picture is scaled once into a texture of exactly the size it
// is drawn at and from then on copied pixel for pixel; no full-size texture is kept for it. A
// picture whose drawn size changes from draw to draw (a zoom, a fill bar) is drawn from a
// full-size texture, scaled by the renderer, until it keeps a size for two draws.
//
//   PictureTextures textures(renderer);
//   textures.BeginDraw();
//   textures.Draw(image, src, dst, flip, {r, g, b, a});  // for each picture, in drawing order
//   textures.EndDraw();                                   // drops what this draw did not use
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/image.h"

namespace fw {

// The picture scaled to `width` x `height` with the filter the window scales with, so that a
// picture kept at the size it is drawn shows what the window would have drawn of the full one.
// Safe on any thread; null on failure.
ImagePtr ScalePicture(const Image& image, int width, int height);

class PictureTextures {
 public:
  explicit PictureTextures(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~PictureTextures();
  PictureTextures(const PictureTextures&) = delete;
  PictureTextures& operator=(const PictureTextures&) = delete;

  void BeginDraw() { ++generation_; }
  // Draws the part `src` of `image` into `dst` (window pixels, non-negative size), tinted by
  // `tint` (alpha included). Opaque pictures drawn at full alpha are copied without blending.
  void Draw(const ImagePtr& image, SDL_Rect src, SDL_FRect dst, SDL_RendererFlip flip, SDL_Color tint);
  void EndDraw();
  // The renderer lost its textures (a device reset): every texture is made again.
  void Clear();

  // Whether a draw since the last call made a scaled copy. A copy may round a blend by one
  // level differently from the renderer's scaling, so a partly redrawn frame redraws whole.
  bool TakeMadeCopies() { return std::exchange(madeCopies_, false); }

 private:
  struct Entry {
    std::weak_ptr<Image> image;
    uint64_t version = 0;
    SDL_Texture* texture = nullptr;  // null: seen once at this size, not scaled yet
    uint64_t used = 0;
    bool opaque = false;
  };
  struct ScaledKey {
    const Image* image;
    int sx, sy, sw, sh, w, h;
    bool operator==(const ScaledKey&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const ScaledKey& k) const;
  };

  Entry* Full(const ImagePtr& image);
  bool Fresh(const Entry& entry, const ImagePtr& image) const;
  bool ResizedSinceLastDraw(const Image* image, const ScaledKey& now) const;
  SDL_Texture* Scale(const Image& image, const SDL_Rect& src, int w, int h) const;

  SDL_Renderer* renderer_;
  uint64_t generation_ = 0;
  bool madeCopies_ = false;
  std::unordered_map<const Image*, Entry> full_;
  std::unordered_map<ScaledKey, Entry, KeyHash> scaled_;
};

// What a draw drew, element by element in drawing order, so the next draw redraws only the area
// where it differs. Each record is the element's drawn state (everything that decides its
// pixels) and the window area it may touch. A pixel outside every changed record's old and new
// area is covered by the same records in the same order as before, so it keeps its colour.
//
//   damage.Add(state, area);                 // for each drawn element, in drawing order
//   SDL_Rect redraw = damage.Finish(all, w); // empty: nothing to draw
class FrameDamage {
 public:
  void Add(std::string state, SDL_Rect area) { current_.push_back({std::move(state), area}); }
  // The area to redraw (the union of the changed records' old and new areas); `whole` when
  // `all`. Empty when nothing changed. The records become the last draw's.
  SDL_Rect Finish(bool all, SDL_Rect whole);

 private:
  struct Record {
    std::string state;
    SDL_Rect area;
  };
  std::vector<Record> previous_, current_;
};

}  // namespace fw
