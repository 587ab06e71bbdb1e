#pragma once
// A dressing-room tab drawn from the series' own art: the tab shows the part of the heroine's
// layer picture that is not transparent (her face, the dress, the hair, the decoration the room
// previews now), cut out and made small. Until the preview has a picture the tab keeps its sign.
#include <memory>

#include "platform/element.h"
#include "platform/image.h"

namespace fw {

class TabGlyph : public Component {
 public:
  static constexpr int kSize = 128;  // the longer side of the small picture

  Element* source = nullptr;  // the room's preview view of the tab's layer
  Element* mark = nullptr;    // the sign shown while there is no picture

  void Update(float dt) override;

  // The opaque part of `picture` (alpha above a few percent), scaled to fit kSize; null when the
  // picture is empty or wholly transparent.
  static ImagePtr Cutout(const Image& picture);

 private:
  std::weak_ptr<Image> seen_;  // the preview picture the tab was drawn from
  bool showing_ = false;
};

}  // namespace fw
