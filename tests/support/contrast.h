#pragma once
// Contrast as a reader sees it in a screenshot: WCAG's relative luminance, and the contrast
// between the ground of a box (its commonest pixel) and the pixel furthest from it (the core of a
// glyph).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "platform/element.h"
#include "platform/image.h"
#include "platform/sdl/window.h"

namespace fw::test {

constexpr double kLegible = 4.5;  // WCAG AA for text

inline double Linear(int channel) {
  double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double Luminance(const uint8_t* p) {
  return 0.2126 * Linear(p[0]) + 0.7152 * Linear(p[1]) + 0.0722 * Linear(p[2]);
}

inline double ContrastInside(const Image& shot, Rect world) {
  const float scale = static_cast<float>(shot.width) / Window::kReferenceWidth;
  const int x0 = std::max(0, static_cast<int>(world.x * scale)), y0 = std::max(0, static_cast<int>(world.y * scale));
  const int x1 = std::min(shot.width, static_cast<int>((world.x + world.w) * scale));
  const int y1 = std::min(shot.height, static_cast<int>((world.y + world.h) * scale));
  std::map<uint32_t, int> counts;
  auto at = [&](int x, int y) { return &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 4]; };
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = at(x, y);
      ++counts[static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]];
    }
  if (counts.empty()) return 0;
  const uint32_t ground =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  const uint8_t g[3] = {static_cast<uint8_t>(ground >> 16), static_cast<uint8_t>(ground >> 8),
                        static_cast<uint8_t>(ground)};
  const double lg = Luminance(g);
  double best = 1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const double l = Luminance(at(x, y));
      best = std::max(best, (std::max(l, lg) + 0.05) / (std::min(l, lg) + 0.05));
    }
  return best;
}

}  // namespace fw::test
