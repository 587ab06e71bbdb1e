#include "screens.h"

#include "demo_screen.h"

namespace fw {

void RegisterScreens(Runtime& runtime) { runtime.RegisterScreen(0, "Demo", BuildDemoScreen); }

}  // namespace fw
