#pragma once
// Screen 1: the reader. The step player, the stage, the dialogue layer and the loading overlay
// over the series chosen in the library (StorageData).
#include "platform/element.h"

namespace fw {

void BuildReaderScreen(Element& root);

}  // namespace fw
