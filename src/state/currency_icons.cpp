/*
 * Each getter instantiates Kept with the address of its own data, so each picture has a separate
 * static image that later calls share.
 */
#include "state/currency_icons.h"

#include <cstddef>
#include <cstdint>

#include "platform/image_codec.h"
#include "platform/log.h"

// Sizes are passed on as pointers because their values are not constant expressions here, while
// their addresses can be template arguments.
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

// One decoded copy per built-in picture, made on first use.
template <const uint8_t* Png, const std::size_t* Size>
ImagePtr Kept(const char* what) {
  // A failed decode is kept too: the error is logged once, and every later call returns the same
  // null without trying again.
  static const ImagePtr image = Decoded(Png, *Size, what);
  return image;
}

}  // namespace

ImagePtr HeartIcon() { return Kept<kHeartIconPng, &kHeartIconPngSize>("heart"); }
ImagePtr StarIcon() { return Kept<kStarIconPng, &kStarIconPngSize>("star"); }
ImagePtr BackArrowIcon() { return Kept<kArrowBackIconPng, &kArrowBackIconPngSize>("back arrow"); }
ImagePtr NextArrowIcon() { return Kept<kArrowNextIconPng, &kArrowNextIconPngSize>("next arrow"); }

}  // namespace fw
