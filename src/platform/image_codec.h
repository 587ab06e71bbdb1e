#pragma once
// The picture codec: PNG (libspng) and JPEG (libjpeg-turbo) decoding, PNG encoding.
//
//   StandardImageCodec codec;
//   ImagePtr picture = codec.Decode(bytes);   // nullptr for anything that does not decode
#include "platform/image.h"

namespace fw {

class StandardImageCodec : public ImageCodec {
 public:
  // Pictures larger than this many pixels on a side are refused (a hostile header must not
  // make us allocate gigabytes).
  static constexpr int kMaxSide = 16384;
  static constexpr std::size_t kMaxPixels = std::size_t{8192} * 8192;

  ImagePtr Decode(const std::vector<uint8_t>& bytes) override;
  std::vector<uint8_t> EncodePng(const Image& image) override;

  static ImagePtr DecodePng(const uint8_t* data, std::size_t size);
  static ImagePtr DecodeJpeg(const uint8_t* data, std::size_t size);
};

}  // namespace fw
