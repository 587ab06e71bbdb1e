#pragma once
// The interface's currency signs, drawn with the sample library's art and built into the program:
// the heart (hearts, `coins`) and the star (stars, `points`). Decoded once, on first use; every
// element showing one shares the picture.
#include "platform/image.h"

namespace fw {

ImagePtr HeartIcon();
ImagePtr StarIcon();
// The dressing room's arrows, drawn with the same art.
ImagePtr BackArrowIcon();
ImagePtr NextArrowIcon();

}  // namespace fw
