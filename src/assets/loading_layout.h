#pragma once
// The loading overlay of both screens: the progress overlay "Loading" with its percentage
// "textLoad", the fade panel "panelFade", the error panel and the low-star panel, held by a
// LoadingHelper.
#include "assets/loading_helper.h"
#include "platform/element.h"

namespace fw {

LoadingHelper& BuildLoadingOverlay(Element& parent);

}  // namespace fw
