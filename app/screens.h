#pragma once
// The app's screens by index, registered with the runtime in one place.
#include "platform/runtime.h"

namespace fw {

void RegisterScreens(Runtime& runtime);
constexpr int kFirstScreen = 0;

}  // namespace fw
