#pragma once
// The loading overlay of both screens: the progress overlay "Loading" with its percentage
// "textLoad", the fade panel "panelFade", the error panel and the low-star panel, held by a
// LoadingHelper.
#include "assets/loading_helper.h"
#include "platform/element.h"

namespace fw {

LoadingHelper& BuildLoadingOverlay(Element& parent);

// The reader's picture preloaders of backgrounds, items and stat icons (element "Preloaders"),
// with the default templates of their stage elements ("BackgroundRecord", "ItemRecord",
// "StatRecord") when the stage has registered none. The screen's server client starts them when a
// series document arrives.
void BuildPicturePreloaders(Element& parent);

}  // namespace fw
