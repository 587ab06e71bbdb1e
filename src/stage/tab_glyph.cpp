/*
 * Each frame Update compares the preview's image with the one last drawn and does the costly work
 * only on a change. Cutout then finds the bounding box of the visible pixels and shrinks it by
 * averaging. A null result clears the glyph and brings the sign back.
 */
#include "stage/tab_glyph.h"

#include <algorithm>

namespace fw {

ImagePtr TabGlyph::Cutout(const Image& picture) {
  const int w = picture.width, h = picture.height;
  if (w <= 0 || h <= 0) return nullptr;
  auto alpha = [&](int x, int y) { return picture.pixels[(static_cast<std::size_t>(y) * w + x) * 4 + 3]; };
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (alpha(x, y) > 8) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) return nullptr;
  const int cw = x1 - x0 + 1, ch = y1 - y0 + 1;
  // Capping at 1.0 means small art is never enlarged. A 300x512 box gets scale 0.25 and becomes
  // 75x128, each output pixel covering 4x4 source pixels.
  const double scale = std::min(1.0, static_cast<double>(kSize) / std::max(cw, ch));
  const int ow = std::max(1, static_cast<int>(cw * scale)), oh = std::max(1, static_cast<int>(ch * scale));
  ImagePtr out = Image::Make(ow, oh, 0);
  // Each small pixel is the average of the source pixels it covers, weighted by their alpha.
  for (int oy = 0; oy < oh; ++oy)
    for (int ox = 0; ox < ow; ++ox) {
      const int sx0 = x0 + ox * cw / ow, sx1 = std::max(sx0 + 1, x0 + (ox + 1) * cw / ow);
      const int sy0 = y0 + oy * ch / oh, sy1 = std::max(sy0 + 1, y0 + (oy + 1) * ch / oh);
      double r = 0, g = 0, b = 0, a = 0;
      int n = 0;
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx) {
          const uint8_t* p = &picture.pixels[(static_cast<std::size_t>(sy) * w + sx) * 4];
          r += p[0] * p[3], g += p[1] * p[3], b += p[2] * p[3], a += p[3];
          ++n;
        }
      uint8_t* q = &out->pixels[(static_cast<std::size_t>(oy) * ow + ox) * 4];
      // Weighting keeps the colour of transparent pixels out of the edges: one opaque red pixel
      // among three clear ones stays full red with alpha 255 / 4 = 63. With no alpha at all the
      // pixel keeps its initial zeros.
      if (a > 0) {
        q[0] = static_cast<uint8_t>(r / a), q[1] = static_cast<uint8_t>(g / a), q[2] = static_cast<uint8_t>(b / a);
        q[3] = static_cast<uint8_t>(a / n);
      }
    }
  return out;
}

void TabGlyph::Update(float /*dt*/) {
  ImagePtr now = source && source->picture ? source->picture->image : nullptr;
  // The weak reference cannot tell a freed picture from none: what is shown is kept apart.
  if (now ? now == seen_.lock() : !showing_) return;
  // Stored even when Cutout returns null, so a wholly transparent picture is scanned once, not
  // every frame.
  seen_ = now;
  ImagePtr small = now ? Cutout(*now) : nullptr;
  showing_ = small != nullptr;
  Picture& picture = element().EnsurePicture();
  picture.image = small;
  picture.color = {1, 1, 1, showing_ ? 1.0f : 0.0f};
  if (mark) mark->SetActive(!showing_);
}

}  // namespace fw
