#pragma once
// The app's screens by index, registered with the runtime in one place.
#include "platform/runtime.h"
#include "server/followups.h"  // kLibraryScreenIndex, kReaderScreenIndex

namespace fw {

constexpr int kDemoScreenIndex = 2;  // the runtime's own demo: `fablewick --demo`
constexpr int kFirstScreen = kLibraryScreenIndex;

void RegisterScreens(Runtime& runtime);

}  // namespace fw
