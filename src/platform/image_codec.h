#pragma once
// The picture codec: PNG (libspng) and JPEG (libjpeg-turbo) decoding, PNG encoding.
//
//   StandardImageCodec codec;
//   ImagePtr picture = codec.Decode(bytes);   // nullptr for anything that does not decode
#include "platform/image.h"

namespace fw {

class StandardImageCodec : public ImageCodec {
 public:
  // Pictures larger than this many pixels on a side, or in all, are refused: a header of a few
  // bytes must not make us allocate much. At the pixel cap the RGBA buffer is 64 MB, and with a
  // progressive JPEG's coefficient buffers the decode stays below 256 MB; the game's largest
  // pictures are a few screens.
  static constexpr int kMaxSide = 16384;
  static constexpr std::size_t kMaxPixels = std::size_t{4096} * 4096;

  ImagePtr Decode(const std::vector<uint8_t>& bytes) override;
  std::vector<uint8_t> EncodePng(const Image& image) override;

  static ImagePtr DecodePng(const uint8_t* data, std::size_t size);
  static ImagePtr DecodeJpeg(const uint8_t* data, std::size_t size);
};

}  // namespace fw
