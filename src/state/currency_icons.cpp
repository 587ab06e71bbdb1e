#include "state/currency_icons.h"

#include <cstddef>
#include <cstdint>

#include "platform/image_codec.h"
#include "platform/log.h"

extern const uint8_t kHeartIconPng[];
extern const std::size_t kHeartIconPngSize;
extern const uint8_t kStarIconPng[];
extern const std::size_t kStarIconPngSize;
extern const uint8_t kArrowBackIconPng[];
extern const std::size_t kArrowBackIconPngSize;
extern const uint8_t kArrowNextIconPng[];
extern const std::size_t kArrowNextIconPngSize;

namespace fw {

namespace {

ImagePtr Decoded(const uint8_t* png, std::size_t size, const char* what) {
  ImagePtr image = StandardImageCodec::DecodePng(png, size);
  if (!image) LogError(std::string("Interface icons: the built-in ") + what + " does not decode");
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

ImagePtr BackArrowIcon() {
  static const ImagePtr arrow = Decoded(kArrowBackIconPng, kArrowBackIconPngSize, "back arrow");
  return arrow;
}

ImagePtr NextArrowIcon() {
  static const ImagePtr arrow = Decoded(kArrowNextIconPng, kArrowNextIconPngSize, "next arrow");
  return arrow;
}

}  // namespace fw
