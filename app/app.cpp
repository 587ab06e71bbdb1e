#include "app.h"

#include <fstream>
#include <iostream>

#include "platform/log.h"
#include "rewards/store_sheet.h"
#include "screens.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/web_device.h"
#include "platform/web/web_http.h"
#include "platform/web/web_log_mailer.h"
#include "platform/web/web_notifications.h"
#include "state/storage_data.h"
#else
#include "platform/http_curl.h"
#endif

namespace fw {

App::App(AppOptions options)
    : options_(std::move(options)),
      settings_(options_.settingsFile.empty() ? Settings::LoadDefault() : Settings::Load(options_.settingsFile)) {
  if (!options_.dataFolder.empty()) settings_.Set(Settings::kDataFolder, options_.dataFolder);
  files_ = std::make_unique<Files>(Files::DataFolderFor(settings_));
  prefs_ = std::make_unique<PreferenceStore>(files_->PathOf("prefs.json"));
  const bool manualClock = options_.headless && !options_.realClock;
#ifdef __EMSCRIPTEN__
  // The page's own origin serves the game (its address comes with the page's settings), and the
  // log goes there too: a page can hold no mail password.
  storage_ = std::make_unique<WebStorage>();
  device_ = std::make_unique<WebDevice>(*files_, settings_);
  auto http = std::make_unique<FetchHttp>(storage_.get());
  FetchHttp* fetch = http.get();
  http_ = std::move(http);
  mail_ = std::make_unique<WebLogMailer>(settings_.Get(Settings::kServerUrl), [] {
    StorageData* storage = StorageData::Instance();
    return storage ? storage->Token() : std::string();
  });
#else
  device_ = std::make_unique<SystemDevice>(*files_, settings_);
  CurlHttpOptions httpOptions;
  httpOptions.caFile = settings_.Get(Settings::kCaFile);
  // Headless runs use the manual clock: let transfers take real time between frames.
  httpOptions.pollWait = manualClock ? 1.0 / 60 : 0;
  auto http = std::make_unique<CurlHttp>(httpOptions);
  CurlHttp* curl = http.get();
  http_ = std::move(http);
  SmtpOptions mail;
  mail.server = settings_.Get(Settings::kMailServer);
  mail.user = settings_.Get(Settings::kMailUser);
  mail.password = settings_.Get(Settings::kMailPassword);
  // The mail host is a public one: the system's trust store unless the mailer's own CA is set
  // (the game server's private CA would replace the system store and fail every public host).
  mail.caFile = settings_.Get(Settings::kMailCaFile);
  mail_ = std::make_unique<SmtpMailer>(mail);
#endif
  RuntimeOptions rto;
  rto.clock = manualClock ? ClockMode::Manual : ClockMode::Real;
  runtime_ = std::make_unique<Runtime>(rto);
  Services& s = runtime_->services;
  s.http = http_.get();
  s.images = &codec_;
  pictures_ = std::make_unique<PictureWorker>(*runtime_, 2, ScalePicture);
  s.pictures = pictures_.get();
  s.prefs = prefs_.get();
  s.files = files_.get();
  s.device = device_.get();
  s.settings = &settings_;
  s.mail = mail_.get();
#ifdef __EMSCRIPTEN__
  fetch->Attach(*runtime_);
#else
  curl->Attach(*runtime_);
#endif

  ads_ = std::make_unique<LocalAdService>();
  s.ads = ads_.get();
  store_ = std::make_unique<LocalStore>(settings_.Get(Settings::kStoreKey));
#ifdef __EMSCRIPTEN__
  // A page holds no key: its shop only shows the catalogue unless the server takes the stand-in.
  store_->showcase = settings_.Get(Settings::kAcceptLocalStore) != "true";
#endif
  store_->sheet = [rt = runtime_.get()](const StoreProduct& product, std::function<void(bool)> answer) {
    ShowStoreSheet(rt->PersistentRoot(), product, std::move(answer));
  };
  s.store = store_.get();
#ifdef __EMSCRIPTEN__
  notifications_ = std::make_unique<WebNotifications>(*device_);
#else
  notifications_ = std::make_unique<DesktopNotifications>(*device_);
#endif
  s.notifications = notifications_.get();

  WindowOptions wo;
  wo.headless = options_.headless;
  window_ = std::make_unique<Window>(*runtime_, wo);
  pictures_->KeepAt([w = window_.get()] { return w->PictureScale(); });
  s.display = window_.get();
  // Full screen as the reader left it; F11 and the settings page both keep the store in step.
  window_->SetFullScreen(ReadingPrefs::Read(prefs_.get()).fullScreen);
  window_->onFullScreenChanged = [prefs = prefs_.get()](bool on) {
    prefs->SetString(ReadingPrefs::kFullScreen, on ? "1" : "0");
  };
  // A desktop window has the desktop's clipboard; a headless run keeps its own.
  if (!options_.headless) device_->UseClipboard(&clipboard_);
  RegisterScreens(*runtime_);
}

App::~App() {
#ifdef __EMSCRIPTEN__
  page_.reset();
#endif
  // The tree goes before the window and the services it uses.
  device_->UseClipboard(nullptr);
  pictures_->KeepAt(nullptr);
  runtime_->services.display = nullptr;
  window_.reset();
  runtime_.reset();
  notifications_.reset();
  store_.reset();
  ads_.reset();
}

void App::Start() { runtime_->LoadScreen(options_.firstScreen >= 0 ? options_.firstScreen : kFirstScreen); }

void App::Run() {
#ifdef __EMSCRIPTEN__
  page_ = std::make_unique<WebPage>(*runtime_, *window_, storage_.get());
  page_->Run();
  return;
#endif
  if (runtime_->clockMode() == ClockMode::Real)
    window_->Run();
  else
    while (!runtime_->QuitRequested()) runtime_->RunFrame();
}

Automation App::MakeAutomation() {
  AutomationHost host;
  host.runtime = runtime_.get();
  host.input = &window_->input();
  Window* w = window_.get();
  if (runtime_->clockMode() == ClockMode::Real) host.runFrame = [w] { w->Step(); };
  host.capture = [w] { return w->Capture(); };
  host.codec = &codec_;
  host.out = &std::cout;
  return Automation(host);
}

std::string App::RunScript(const std::string& path) {
  Automation automation = MakeAutomation();
  return automation.RunFile(path) ? "" : automation.error();
}

bool App::WriteScreenshot(const std::string& path) {
  ImagePtr shot = window_->Capture();
  if (!shot) return false;
  std::vector<uint8_t> png = codec_.EncodePng(*shot);
  std::ofstream f(path, std::ios::binary);
  return !png.empty() && f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

}  // namespace fw
