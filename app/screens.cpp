/*
 * Ties each screen index to its builder, so the runtime can load screens by number.
 */
#include "screens.h"

#include "assets/loading_helper.h"
#include "demo_screen.h"
#include "library_screen.h"
#include "reader_screen.h"

namespace fw {

// LoadingHelper has its own constants for these screens; a mismatch stops the build.
static_assert(kLibraryScreenIndex == LoadingHelper::kLibraryScreen);
static_assert(kReaderScreenIndex == LoadingHelper::kReaderScreen);

void RegisterScreens(Runtime& runtime) {
  runtime.RegisterScreen(kLibraryScreenIndex, "Library", BuildLibraryScreen);
  runtime.RegisterScreen(kReaderScreenIndex, "Reader", BuildReaderScreen);
  runtime.RegisterScreen(kDemoScreenIndex, "Demo", BuildDemoScreen);
}

}  // namespace fw
