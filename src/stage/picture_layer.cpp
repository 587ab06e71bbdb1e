/*
 * Show draws a record's picture at once, or stores a handle to the record's element for Update to
 * check each frame. Update also derives the view's alpha from whether it holds an image, so other
 * code may assign picture->image directly.
 */
#include "stage/picture_layer.h"

#include "assets/preload_records.h"

namespace fw {

namespace {

void ShowImage(Element& view, const ImagePtr& image) {
  view.EnsurePicture().image = image;
  view.alpha = image ? 1.0f : 0.0f;
  if (image) view.SetNativeSize();
}

}  // namespace

void PictureLayer::Update(float /*dt*/) {
  Element& view = element();
  if (source_) {
    Element* from = source_.Get();
    auto* record = from ? from->GetComponent<PictureRecord>() : nullptr;
    // Waiting ends when the texture arrives or the record is gone; in the second case the view's
    // image stays as it is.
    if (!record || record->texture) {
      if (record) ShowImage(view, record->texture);
      source_ = {};
    }
  }
  // Pictures set straight on the view (a background, the wardrobe) show, and go, here.
  const float shown = view.picture && view.picture->image ? 1.0f : 0.0f;
  if (view.alpha != shown) view.alpha = shown;
}

void PictureLayer::Show(Element* view, Component* record) {
  if (!view) return;
  auto* picture = dynamic_cast<PictureRecord*>(record);
  const ImagePtr image = picture ? picture->texture : nullptr;
  ShowImage(*view, image);
  auto* layer = view->GetComponent<PictureLayer>();
  if (!layer) layer = &view->AddComponent<PictureLayer>();
  // An empty handle cancels an earlier wait, so a late picture of the previous record cannot
  // replace this one.
  layer->source_ = picture && !image ? ElementHandle(&record->element()) : ElementHandle();
}

Element& MakePictureLayer(Element& view) {
  if (!view.GetComponent<PictureLayer>()) view.AddComponent<PictureLayer>();
  view.alpha = view.picture && view.picture->image ? 1.0f : 0.0f;
  return view;
}

}  // namespace fw
