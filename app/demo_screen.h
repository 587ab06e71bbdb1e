#pragma once
// The demo screen: a panel with a picture and a line of text, a name field, and a button that
// fades the panel out and back in.
#include "platform/element.h"

namespace fw {

void BuildDemoScreen(Element& root);

}  // namespace fw
