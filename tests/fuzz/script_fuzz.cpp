// Automation script lines against the app's demo screen, through the input router as real pointer
// and key events. A run has a budget of frames, as a window closed by its user would end it.
#include <cstdint>
#include <sstream>

#include "platform/automation.h"
#include "platform/image_codec.h"
#include "platform/input_router.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "screens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  fw::LogCapture quiet;
  fw::StandardImageCodec codec;
  fw::Runtime rt;
  rt.services.images = &codec;
  fw::RegisterScreens(rt);
  fw::InputRouter input(rt);
  rt.LoadScreen(fw::kDemoScreenIndex);
  rt.RunFrame();

  std::ostringstream out;
  int frames = 0;
  fw::AutomationHost host;
  host.runtime = &rt;
  host.input = &input;
  host.codec = &codec;
  host.out = &out;
  host.runFrame = [&] {
    rt.RunFrame();
    if (++frames >= 3000) rt.Quit();
  };
  fw::Automation automation(host);
  std::istringstream script(std::string(reinterpret_cast<const char*>(data), size));
  automation.Run(script);
  return 0;
}
