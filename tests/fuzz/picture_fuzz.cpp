// Picture bytes from the network or the cache through the picture codec: whatever decodes is a
// whole RGBA picture within the size limits, and survives our own PNG encoder.
#include <cstdint>
#include <vector>

#include "platform/image_codec.h"

namespace {

void Expect(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckPicture(const fw::ImagePtr& image) {
  if (!image) return;
  Expect(image->width > 0 && image->height > 0);
  Expect(image->width <= fw::StandardImageCodec::kMaxSide && image->height <= fw::StandardImageCodec::kMaxSide);
  Expect(static_cast<std::size_t>(image->width) * image->height <= fw::StandardImageCodec::kMaxPixels);
  Expect(image->pixels.size() == static_cast<std::size_t>(image->width) * image->height * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fw::StandardImageCodec codec;
  std::vector<uint8_t> bytes(data, data + size);
  fw::ImagePtr image = codec.Decode(bytes);
  CheckPicture(image);
  CheckPicture(fw::StandardImageCodec::DecodePng(data, size));
  CheckPicture(fw::StandardImageCodec::DecodeJpeg(data, size));
  if (image && image->pixels.size() <= 4096 * 4) {
    std::vector<uint8_t> png = codec.EncodePng(*image);
    fw::ImagePtr again = codec.Decode(png);
    Expect(again && again->width == image->width && again->height == image->height && again->pixels == image->pixels);
  }
  return 0;
}
