#pragma once
// The app's screens by index, registered with the runtime in one place.
#include "platform/runtime.h"

namespace fw {

constexpr int kLibraryScreenIndex = 0;
constexpr int kReaderScreenIndex = 1;
constexpr int kDemoScreenIndex = 2;  // the runtime's own demo: `fablewick --demo`
constexpr int kFirstScreen = kLibraryScreenIndex;

void RegisterScreens(Runtime& runtime);

}  // namespace fw
