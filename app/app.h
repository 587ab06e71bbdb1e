#pragma once
// The reader app: services, runtime, window and screens, wired once. main() and the end-to-end
// tests make one of these.
//
//   App app({.headless = true});
//   if (!app.Ok()) ...;
//   app.Start();                  // loads the first screen
//   app.runtime().RunFrames(3);
//
// Add screens in screens.cpp (RegisterScreens); everything here stays the same.
#include <memory>
#include <optional>
#include <string>

#include "platform/ad_service.h"
#include "platform/automation.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/image_codec.h"
#include "platform/mail.h"
#include "platform/notifications.h"
#include "platform/picture_worker.h"
#include "platform/prefs.h"
#include "platform/runtime.h"
#include "platform/sdl/clipboard.h"
#include "platform/sdl/renderer_cache.h"
#include "platform/sdl/window.h"
#include "platform/settings.h"
#include "platform/system_device.h"
#include "rewards/local_store.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/web_page.h"
#include "platform/web/web_storage.h"
#endif

namespace fw {

struct AppOptions {
  bool headless = false;       // offscreen window, manual clock
  std::string dataFolder{};    // "" = from the settings (XDG data folder by default)
  std::string settingsFile{};  // "" = the user's settings file
  int firstScreen = -1;        // -1 = the library
  bool realClock = false;      // headless on the real clock (a bench timing its frames)
};

class App {
 public:
  explicit App(AppOptions options);
  ~App();

  bool Ok() const { return window_ && window_->Ok(); }
  std::string Error() const { return window_ ? window_->Error() : "no window"; }

  // Loads the first screen.
  void Start();
  // Runs until the window closes (real clock) or the runtime quits. In the browser it starts the
  // page's frame loop and returns at once; the App must stay alive.
  void Run();
  // Runs a script; "" on success, else the error ("script:LINE: ...").
  std::string RunScript(const std::string& path);
  // Draws the current screen and writes it as PNG; false on failure.
  bool WriteScreenshot(const std::string& path);

  Runtime& runtime() { return *runtime_; }
  Window& window() { return *window_; }
  Automation MakeAutomation();

 private:
  AppOptions options_;
  Settings settings_;
  std::unique_ptr<Files> files_;
  std::unique_ptr<PreferenceStore> prefs_;
  std::unique_ptr<SystemDevice> device_;
#ifdef __EMSCRIPTEN__
  // Before the services that write through it or wait for it.
  std::unique_ptr<WebStorage> storage_;
  std::unique_ptr<WebPage> page_;
#endif
  std::unique_ptr<Http> http_;
  StandardImageCodec codec_;
  std::unique_ptr<Mailer> mail_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<PictureWorker> pictures_;
  std::unique_ptr<Window> window_;
  SdlClipboard clipboard_;
  // Local stand-ins for the phone's ad service, store and notifications. Made once the runtime
  // runs (they own routines); they outlive the screens, whose components call them until the end.
  std::unique_ptr<LocalAdService> ads_;
  std::unique_ptr<LocalStore> store_;
  std::unique_ptr<NotificationService> notifications_;
};

}  // namespace fw
