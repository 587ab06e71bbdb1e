// fablewick: the reader app.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/sdl/window.h"
#include "screens.h"

#ifdef __EMSCRIPTEN__
// In the browser: the page wrote the settings (from the server's /client-settings) and mounted
// the data folder before this runs; the page's loop runs the frames after main returns.
int main() {
  fw::LogStream::Instance().SetEcho(true);
  fw::AppOptions options;
  options.settingsFile = "/settings.json";
  static fw::App* app = new fw::App(options);  // as long as the page lives
  if (!app->Ok()) {
    std::fprintf(stderr, "fablewick: %s\n", app->Error().c_str());
    return 1;
  }
  app->Start();
  app->Run();
  return 0;
}
#else
namespace {

void Usage(FILE* to) {
  std::fputs(
      "usage: fablewick [--headless] [--demo] [--settings FILE] [--script FILE] [--screenshot FILE]\n"
      "  --headless         no window: offscreen drawing on the manual clock\n"
      "  --demo             open the runtime's demo screen instead of the library\n"
      "  --settings FILE    read the settings from FILE instead of the user's settings file\n"
      "  --script FILE      run an automation script, then exit (status 1 at the first failure)\n"
      "  --screenshot FILE  headless: draw the first frame, write it as PNG and exit\n"
      "  --help             this text\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false, demo = false;
  std::string script, screenshot, settingsFile;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--headless") {
      headless = true;
    } else if (arg == "--demo") {
      demo = true;
    } else if (arg == "--settings" && i + 1 < argc) {
      settingsFile = argv[++i];
    } else if ((arg == "--script" || arg == "--screenshot") && i + 1 < argc) {
      (arg == "--script" ? script : screenshot) = argv[++i];
    } else {
      std::fprintf(stderr, "fablewick: unknown argument %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (!screenshot.empty() && !headless) {
    std::fprintf(stderr, "fablewick: --screenshot needs --headless\n");
    return 2;
  }

  // One reader per data folder: two would give the same report numbers to different reports and
  // write one journal at once. The lock is held until the program ends.
  const fw::Settings settings = settingsFile.empty() ? fw::Settings::LoadDefault() : fw::Settings::Load(settingsFile);
  const auto folder = fw::Files::DataFolderFor(settings);
  if (fw::Files::LockFolder(folder) < 0) {
    if (errno == EWOULDBLOCK) {
      const std::string text =
          "Fablewick уже открыт с этой папкой данных (" + folder.string() + "). Закройте его и откройте снова.";
      std::fprintf(stderr, "fablewick: %s\n", text.c_str());
      if (!headless) fw::ShowMessageWindow("Fablewick", text);
      return 1;
    }
    std::fprintf(stderr, "fablewick: the data folder %s cannot be locked: %s\n", folder.string().c_str(),
                 std::strerror(errno));
  }

  fw::LogStream::Instance().SetEcho(true);
  fw::AppOptions options;
  options.headless = headless;
  options.settingsFile = settingsFile;
  if (demo) options.firstScreen = fw::kDemoScreenIndex;
  fw::App app(options);
  if (!app.Ok()) {
    std::fprintf(stderr, "fablewick: %s\n", app.Error().c_str());
    return 1;
  }
  app.Start();
  if (!script.empty()) {
    std::string error = app.RunScript(script);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (!screenshot.empty()) {
    app.runtime().RunFrame();
    if (!app.WriteScreenshot(screenshot)) {
      std::fprintf(stderr, "fablewick: cannot write %s\n", screenshot.c_str());
      return 1;
    }
    return 0;
  }
  if (headless) {
    app.runtime().RunFrame();  // nothing to drive a headless run: one frame and out
    return 0;
  }
  app.Run();
  return 0;
}
#endif
