#include "state/currency_icons.h"

#include <cstddef>
#include <cstdint>

#include "platform/image_codec.h"
#include "platform/log.h"

extern const uint8_t kHeartIconPng[];
extern const std::size_t kHeartIconPngSize;
extern const uint8_t kStarIconPng[];
extern const std::size_t kStarIconPngSize;

namespace fw {

namespace {

ImagePtr Decoded(const uint8_t* png, std::size_t size, const char* what) {
  ImagePtr image = StandardImageCodec::DecodePng(png, size);
  if (!image) LogError(std::string("Currency icons: the built-in ") + what + " does not decode");
  return image;
}

}  // namespace

ImagePtr HeartIcon() {
  static const ImagePtr heart = Decoded(kHeartIconPng, kHeartIconPngSize, "heart");
  return heart;
}

ImagePtr StarIcon() {
  static const ImagePtr star = Decoded(kStarIconPng, kStarIconPngSize, "star");
  return star;
}

}  // namespace fw
