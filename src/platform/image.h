#pragma once
// Decoded pictures and the codec interface.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fw {

// An RGBA picture, 8 bits a channel, rows top to bottom, not premultiplied.
struct Image {
  int width = 0;
  int height = 0;
  // The size the picture came at when it is kept smaller (at the size it is drawn); 0: its own
  // size. Layout goes by this size, drawing by the pixels.
  int sourceWidth = 0;
  int sourceHeight = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
  uint64_t version = 0;         // bumped on change so renderers can refresh their copy

  bool Empty() const { return width <= 0 || height <= 0; }
  int SourceWidth() const { return sourceWidth > 0 ? sourceWidth : width; }
  int SourceHeight() const { return sourceHeight > 0 ? sourceHeight : height; }
  static std::shared_ptr<Image> Make(int width, int height, uint32_t rgba = 0xffffffff);
};

using ImagePtr = std::shared_ptr<Image>;

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;
  // PNG or JPEG bytes -> picture; nullptr when the bytes do not decode (never throws).
  virtual ImagePtr Decode(const std::vector<uint8_t>& bytes) = 0;
  // Picture -> PNG bytes; empty on failure.
  virtual std::vector<uint8_t> EncodePng(const Image& image) = 0;
};

}  // namespace fw
