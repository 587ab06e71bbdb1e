#pragma once
// A stage view that draws a picture (a background, a figure's layer, the dressing room's views).
// It is hidden while it has no picture, since an element without one draws as a panel of its
// colour, and shown from the frame its picture is there. Told to show a record whose picture has
// not arrived yet, it takes the picture up as soon as the record has it.
#include "platform/element.h"
#include "platform/image.h"

namespace fw {

class PictureLayer : public Component {
 public:
  void Update(float dt) override;

  // Shows the record's picture on the view (none for no record), sizing the view to it. Views
  // without this component get it.
  static void Show(Element* view, Component* record);

 private:
  ElementHandle source_;  // the record whose picture is awaited
};

// Makes `view` a picture layer: hidden until it has a picture.
Element& MakePictureLayer(Element& view);

}  // namespace fw
