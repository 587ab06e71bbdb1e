// The files a restart reads, possibly cut short by a crash: the settings file, the preference
// store, the outbox of unanswered reports (sent by the next screen's server client) and the log
// mailer's saved log (carried into the next run when it cannot be mailed).
//
// Input: one byte choosing the file (settings, preferences, outbox journal or the former outbox
// file, saved log), then its bytes.
#include <cstdint>
#include <fstream>

#include "diagnostics/tester.h"
#include "fuzz_input.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "server/outbox.h"
#include "server/parse_json.h"
#include "server/scripted_http_fake.h"
#include "state/data_saver.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "support/test_device.h"

namespace {

void Expect(bool ok) {
  if (!ok) __builtin_trap();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void SettingsFile(const std::filesystem::path& dir, const std::string& bytes) {
  WriteFile(dir / "settings.json", bytes);
  fw::Settings settings = fw::Settings::Load(dir / "settings.json");
  for (const char* key : {fw::Settings::kServerUrl, fw::Settings::kCaFile, fw::Settings::kDataFolder,
                          fw::Settings::kMailServer, fw::Settings::kReachability, fw::Settings::kUrlOpener})
    (void)settings.Get(key);
  (void)settings.GetInt(fw::Settings::kScreenWidth, 1080);
  (void)settings.GetInt(fw::Settings::kScreenHeight, 1920);
  (void)fw::Files::DataFolderFor(settings);
}

void PreferencesFile(const std::filesystem::path& dir, const std::string& bytes) {
  const auto file = dir / "prefs.json";
  WriteFile(file, bytes);
  std::string kept;
  {
    fw::PreferenceStore prefs(file);
    kept = prefs.GetString("device_id");
    prefs.SetString("fuzz", "1");
  }
  // What was readable survives the next write.
  fw::PreferenceStore again(file);
  Expect(again.GetString("fuzz") == "1" && again.GetString("device_id") == kept);
}

// A new screen's server client sends what the outbox holds, answered with success.
void OutboxFile(const std::filesystem::path& dir, const std::string& bytes, const char* name) {
  fw::Files files(dir);
  WriteFile(files.PathOf(name), bytes);
  fw::test::ScriptedHttpFake http;
  http.On("/api/", fw::test::Answer(R"({"message":"OK","success":true})"));
  fw::test::TestDevice device;
  fw::Settings settings;
  settings.Set(fw::Settings::kServerUrl, "https://game.test");
  fw::Runtime rt;
  rt.services.http = &http;
  rt.services.files = &files;
  rt.services.device = &device;
  rt.services.settings = &settings;
  rt.AddPoller([&http] { http.Poll(); });
  rt.RegisterScreen(1, "Reader", [](fw::Element& root) {
    fw::CreateStorageData(root).SetToken("token-1");
    fw::CreateVariableManager(root);
    root.AddChild("ParseJson").AddComponent<fw::ParseJson>();
  });
  const std::size_t before = fw::Outbox(&files).Entries().size();
  rt.LoadScreen(1);
  rt.RunSeconds(3);
  // Every answered report leaves the outbox; none is made up.
  Expect(fw::Outbox(&files).Entries().size() <= before);
}

// The next start cannot mail the saved log (no account): its entries are carried, capped.
void SavedLog(const std::filesystem::path& dir, const std::string& bytes) {
  fw::Files files(dir);
  WriteFile(files.PathOf(std::string("data/") + fw::Tester::kSaveName + ".txt"), bytes);
  fw::test::TestDevice device;
  fw::Settings settings;
  fw::Runtime rt;
  rt.services.files = &files;
  rt.services.device = &device;
  rt.services.settings = &settings;
  rt.RegisterScreen(0, "Library", [](fw::Element& root) { fw::CreateTester(root); });
  rt.LoadScreen(0);
  rt.RunFrame();
  fw::Tester* tester = fw::Tester::Instance();
  Expect(tester != nullptr);
  tester->Save();
  auto saved = fw::DataSaver::loadData<fw::LogInfo>(fw::Tester::kSaveName);
  Expect(saved && saved->logInfoList.size() <= fw::Tester::kMaxCarried + 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static fw::fuzz::ProcessFolder folder("files");
  if (size < 1) return 0;
  folder.Empty();
  fw::LogCapture quiet;
  fw::Outbox::ResetMemory();
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      SettingsFile(folder.path(), bytes);
      break;
    case 1:
      PreferencesFile(folder.path(), bytes);
      break;
    case 2:
      // The journal, or the former whole-list file an older installation left.
      OutboxFile(folder.path(), bytes, data[0] & 4 ? fw::Outbox::kFileName : fw::Outbox::kFormerFileName);
      break;
    default:
      SavedLog(folder.path(), bytes);
      break;
  }
  return 0;
}
