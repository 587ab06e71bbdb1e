#pragma once
// Holds one picture for its owner, so that the owner can let it go when it is no longer shown
// (the reader's book portrait, the dressing room's background).
#include "platform/element.h"
#include "platform/image.h"

namespace fw {

class TextureHolder : public Component {
 public:
  ImagePtr texture;

  void Release() { texture.reset(); }
};

}  // namespace fw
