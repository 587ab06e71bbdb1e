/*
 * Builds a picture filled with one colour, unpacked from a 0xRRGGBBAA word: 0xff0000ff gives
 * opaque red.
 */
#include "platform/image.h"

namespace fw {

std::shared_ptr<Image> Image::Make(int width, int height, uint32_t rgba) {
  auto image = std::make_shared<Image>();
  image->width = width;
  image->height = height;
  // The cast widens the product before multiplying, beyond int's range.
  image->pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    image->pixels[i] = (rgba >> 24) & 0xff;
    image->pixels[i + 1] = (rgba >> 16) & 0xff;
    image->pixels[i + 2] = (rgba >> 8) & 0xff;
    image->pixels[i + 3] = rgba & 0xff;
  }
  return image;
}

}  // namespace fw
