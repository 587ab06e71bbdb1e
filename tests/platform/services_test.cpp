/*
 * Exercises the preference store, file access confined to a data folder, settings and device
 * services against a real file system. A shared fixture gives each test its own scratch folder,
 * and the aliases of that fixture just group the tests by subject. Tests plant files, symlinks or
 * environment variables, build the object under test on top of them, and often read the result
 * back through a second instance or straight from disk, so that persisted state counts and not a
 * cached copy. Where a log message is expected, the capture is created before the call that should
 * produce it. Changed environment variables affect the whole process and are restored or unset
 * before the test ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/settings.h"
#include "platform/system_device.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
struct TempFolder : ::testing::Test {
  // Everything a test creates belongs below this folder, because TearDown deletes it recursively.
  // It is still empty until SetUp has run.
  fs::path dir;
  void SetUp() override {
    // The process id keeps parallel test runs apart; the random number keeps apart the tests of
    // one process, which all share that id.
    dir = fs::temp_directory_path() /
          ("fw-core-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
  }
  // remove_all deletes symlinks themselves and does not follow them, so the links planted by the
  // file tests cannot widen the deletion.
  void TearDown() override { fs::remove_all(dir); }
  // Creates the parent folders first, as an ofstream does not. The stream is a temporary, so it is
  // flushed and closed at the end of its statement and the next reader sees the whole text.
  void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Gives the file's bytes unchanged. A file that cannot be opened reads as an empty string, so a
  // missing file shows up as a failed comparison, not as an exception.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// --- preference store ---------------------------------------------------------------

using Prefs = TempFolder;

// The first store is destroyed at the end of the inner scope, so the second one has to get its
// values from disk. An empty string counts as a stored value: HasKey is true for it, unlike for a
// deleted key.
TEST_F(Prefs, KeepsValuesAcrossInstancesAndWritesNoTemporaries) {
  fs::path file = dir / "prefs.json";
  {
    PreferenceStore prefs(file);
    prefs.SetString("SaveTime", "638000000000000000");
    prefs.SetString("SaveStarTime", "");
    prefs.SetString("gone", "x");
    prefs.DeleteKey("gone");
  }
  PreferenceStore again(file);
  EXPECT_EQ(again.GetString("SaveTime"), "638000000000000000");
  EXPECT_TRUE(again.HasKey("SaveStarTime"));
  EXPECT_FALSE(again.HasKey("gone"));
  EXPECT_EQ(again.GetString("missing", "fallback"), "fallback");
  int entries = 0;
  // is_regular_file adds 0 or 1 per entry. The expected 1 is prefs.json itself; a temporary left
  // behind would make it 2.
  for (auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

// The planted leftover carries the newer value "2" in cut-off JSON. Reading "1" shows that it was
// neither adopted nor allowed to spoil the real file.
TEST_F(Prefs, AWriteCutShortBeforeTheRenameLeavesTheOldValues) {
  fs::path file = dir / "prefs.json";
  { PreferenceStore(file).SetString("SaveTime", "1"); }
  // The crash happened after the temporary was half written, before its rename.
  Write(dir / "prefs.json.tmp.4242.0", R"({"SaveTime":"2","Sav)");
  // The leftover has to be gone before anything is written through this instance: the check comes
  // ahead of the SetString below.
  PreferenceStore prefs(file);
  EXPECT_EQ(prefs.GetString("SaveTime"), "1");
  EXPECT_FALSE(fs::exists(dir / "prefs.json.tmp.4242.0"));  // the leftover is cleared
  prefs.SetString("SaveTime", "3");
  EXPECT_EQ(PreferenceStore(file).GetString("SaveTime"), "3");
}

// Each case gets its own file, named after the case, so the repaired file of one cannot help the
// next.
TEST_F(Prefs, ACorruptOrMissingFileReadsAsEmptyAndIsLogged) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    const char* logged;
  };
  const Case cases[] = {
      {"missing", nullptr, "no file"},
      {"truncated", R"({"SaveTime":"63800)", "corrupt"},
      {"not an object", R"(["SaveTime"])", "corrupt"},
      {"empty", "", "corrupt"},
      {"binary", "\x89PNG\r\n\x1a\n", "corrupt"},
  };
  for (const Case& c : cases) {
    fs::path file = dir / (std::string(c.what) + ".json");
    // The pointer is tested, not the text: the "empty" case passes a non-null "" and creates a
    // file of zero bytes, while "missing" creates none. The two are logged differently.
    if (c.content) Write(file, c.content);
    LogCapture logs;
    PreferenceStore prefs(file);
    EXPECT_FALSE(prefs.HasKey("SaveTime")) << c.what;
    EXPECT_TRUE(logs.Contains(c.logged)) << c.what;
    prefs.SetString("SaveTime", "5");  // the next write repairs the file
    EXPECT_EQ(PreferenceStore(file).GetString("SaveTime"), "5") << c.what;
  }
}

// Unsuitable values are dropped one by one: the text stored under "a" survives beside a number and
// a null, where a corrupt file would lose everything.
TEST_F(Prefs, IgnoresValuesThatAreNotText) {
  fs::path file = dir / "prefs.json";
  Write(file, R"({"a":"x","b":5,"c":null})");
  LogCapture logs;
  PreferenceStore prefs(file);
  EXPECT_EQ(prefs.GetString("a"), "x");
  EXPECT_FALSE(prefs.HasKey("b"));
  EXPECT_TRUE(logs.Contains("b"));
}

// The accepted texts give 1 or 2; anything out of range, with trailing letters, with a leading
// space, empty or in non-ASCII digits falls back to 0. A leading zero is tolerated, so "02" reads
// as 2.
TEST_F(Prefs, ReadingChoicesReadAsTheirDefaultUnlessTheSettingsPageCouldHaveWrittenThem) {
  fs::path file = dir / "prefs.json";
  struct Case {
    const char* stored;  // nullptr: no value
    int textSize;
  };
  const Case cases[] = {{nullptr, 0}, {"2", 2}, {"1", 1},  {"3", 0},   {"-1", 0}, {"1x", 0},
                        {" 1", 0},    {"", 0},  {"02", 2}, {"999", 0}, {"١", 0}};
  // The cases share one file, so the value of the previous case is still on disk. That is why the
  // case without a value deletes the key instead of just storing nothing.
  for (const Case& c : cases) {
    PreferenceStore prefs(file);
    if (c.stored)
      prefs.SetString(ReadingPrefs::kTextSize, c.stored);
    else
      prefs.DeleteKey(ReadingPrefs::kTextSize);
    EXPECT_EQ(ReadingPrefs::Read(&prefs).textSize, c.textSize) << (c.stored ? c.stored : "none");
  }
  // A null store is allowed and gives the same result as a default-constructed ReadingPrefs.
  EXPECT_EQ(ReadingPrefs::Read(nullptr), ReadingPrefs{});
  const ReadingPrefs defaults;
  EXPECT_EQ(defaults.TextScale(), 1.0f);           // as laid out
  EXPECT_EQ(defaults.LettersPerSecond(), 0.0f);    // the whole line at once
  EXPECT_EQ(defaults.AutoAdvanceSeconds(), 0.0f);  // off
  EXPECT_FALSE(defaults.highContrast || defaults.fullScreen);
}

// Counts are taken relative to the starting revision, whose own value is left open. The first set
// gives start + 1, repeating it or deleting an absent key leaves that as it is, and deleting the
// real key gives start + 2.
TEST_F(Prefs, TheRevisionMovesOnlyWhenAValueChanges) {
  PreferenceStore prefs(dir / "prefs.json");
  const uint64_t start = prefs.revision();
  prefs.SetString("TextSize", "1");
  EXPECT_EQ(prefs.revision(), start + 1);
  prefs.SetString("TextSize", "1");  // the same value
  prefs.DeleteKey("missing");
  EXPECT_EQ(prefs.revision(), start + 1);
  prefs.DeleteKey("TextSize");
  EXPECT_EQ(prefs.revision(), start + 2);
}

// --- files ---------------------------------------------------------------------

using FilesTest = TempFolder;

// Lays out outside/ beside data/, with links from data/ to it at several depths plus one link that
// stays inside. Every path is then tried twice, with the root named directly and through a link.
TEST_F(FilesTest, RefusesPathsThatLeaveTheDataFolder) {
  fs::create_directories(dir / "outside");
  std::ofstream(dir / "outside" / "file") << "outside";
  fs::create_directories(dir / "data" / "sub" / "inner");
  fs::create_directory_symlink(dir / "outside", dir / "data" / "link");
  fs::create_directory_symlink(dir / "outside", dir / "data" / "sub" / "deeper");
  // This link is the last component and points to a file. Checking just the parent folders would
  // miss it, and a write would then replace the text of outside/file, which is compared below.
  fs::create_symlink(dir / "outside" / "file", dir / "data" / "sub" / "leaf");
  fs::create_directory_symlink(dir / "data" / "sub" / "inner", dir / "data" / "within");
  // The data folder reached through a link of its own is still the folder.
  fs::create_directory_symlink(dir / "data", dir / "alias");
  for (const fs::path& root : {dir / "data", dir / "alias"}) {
    SCOPED_TRACE(root.string());
    Files files(root);
    // "a/../../data2/x" ends in a sibling whose name begins with "data", so comparing plain string
    // prefixes would take it for inside. "sub/./deeper/new/x" has no existing target, so the link
    // must be noticed although the full path cannot be resolved.
    for (const char* bad : {"../x", "/etc/passwd", "a/../../x", "", "link/secret", "a/../../data2/x", "sub/deeper/x",
                            "sub/leaf", "sub/./deeper/new/x"}) {
      LogCapture logs;
      EXPECT_TRUE(files.PathOf(bad).empty()) << bad;
      EXPECT_FALSE(files.WriteText(bad, "no")) << bad;
      EXPECT_FALSE(files.ReadText(bad).has_value()) << bad;
    }
    // These are the places where "../x", "link/secret" and "sub/./deeper/new/x" would have left
    // something if the refusal came after creating a file or folder.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "outside" / "secret"));
    EXPECT_FALSE(fs::exists(dir / "outside" / "new"));
    EXPECT_EQ(Read(dir / "outside" / "file"), "outside");
    // The folder "a" does not exist, so the ".." is settled without it. The answer is expressed
    // under the root as it was given, hence alias/b.png in the second round.
    EXPECT_EQ(files.PathOf("a/../b.png"), root / "b.png");
    // A link that stays inside the folder is followed.
    EXPECT_EQ(files.PathOf("within/x.png"), root / "within" / "x.png");
    EXPECT_TRUE(files.WriteText("within/x.png", "in"));
    EXPECT_EQ(Read(dir / "data" / "sub" / "inner" / "x.png"), "in");
  }
}

// Neither data/ nor cache/books/ exists yet, so the first write has to create them. The second
// write replaces the content instead of appending to it.
TEST_F(FilesTest, WritesReadsAndRemovesInsideTheFolder) {
  Files files(dir / "data");
  ASSERT_TRUE(files.WriteText("cache/books/1.png", "old"));
  ASSERT_TRUE(files.WriteBytes("cache/books/1.png", {'n', 'e', 'w'}));
  EXPECT_EQ(files.ReadText("cache/books/1.png"), "new");
  EXPECT_TRUE(files.Exists("cache/books/1.png"));
  EXPECT_FALSE(files.ReadBytes("cache/none.png").has_value());
  EXPECT_TRUE(files.Remove("cache/books/1.png"));
  EXPECT_FALSE(files.Exists("cache/books/1.png"));
}

TEST_F(FilesTest, TheDataFolderFollowsXdgAndTheSetting) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied because the pointer from getenv may no longer hold the old text once setenv has run.
  // Afterwards `saved` serves just as a flag for whether the variable was set.
  std::string keep = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  EXPECT_EQ(Files::DefaultDataFolder(), dir / "fablewick");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);  // XDG: relative paths are invalid
  EXPECT_NE(Files::DefaultDataFolder(), fs::path("relative/ignored/fablewick"));
  // A variable that was absent is removed again, not set to "". The checks above are EXPECTs, so
  // this restore is reached even if one fails.
  if (saved)
    ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  Settings settings;
  // The setting names the folder itself: unlike the XDG case, no "fablewick" is appended.
  settings.Set(Settings::kDataFolder, (dir / "moved").string());
  EXPECT_EQ(Files::DataFolderFor(settings), dir / "moved");
}

// --- settings ---------------------------------------------------------------------

using SettingsTest = TempFolder;

// The file mixes text, a number and an array. The number can be read with GetInt, the array is not
// kept at all, and a key absent from the file shows its built-in value.
TEST_F(SettingsTest, TheFileOverridesTheBuiltInValues) {
  Settings builtIn;
  EXPECT_FALSE(builtIn.Get(Settings::kServerUrl).empty());
  EXPECT_EQ(builtIn.Get(Settings::kMailPassword), "");  // secrets are never built in
  fs::path file = dir / "settings.json";
  Write(file, R"({"serverUrl":"https://127.0.0.1:9443","screenWidth":540,"mailPassword":"s3cret","x":[1]})");
  LogCapture logs;
  Settings s = Settings::Load(file);
  EXPECT_EQ(s.Get(Settings::kServerUrl), "https://127.0.0.1:9443");
  EXPECT_EQ(s.GetInt(Settings::kScreenWidth, 0), 540);
  EXPECT_EQ(s.Get(Settings::kMailPassword), "s3cret");
  EXPECT_EQ(s.Get(Settings::kSupportMail), builtIn.Get(Settings::kSupportMail));
  EXPECT_FALSE(s.Has("x"));
  // A value that is not a number yields the caller's fallback, here -1, so it can be told from a
  // real 0.
  EXPECT_EQ(s.GetInt(Settings::kServerUrl, -1), -1);
}

// The JSON string is never closed, and none of it is used, not even the part that could be read.
// Comparing with a fresh Settings keeps the test valid when a built-in value changes.
TEST_F(SettingsTest, AMalformedOrMissingFileKeepsTheBuiltInValues) {
  fs::path file = dir / "settings.json";
  Write(file, R"({"serverUrl": "https://x)");
  LogCapture logs;
  EXPECT_EQ(Settings::Load(file).Get(Settings::kServerUrl), Settings().Get(Settings::kServerUrl));
  EXPECT_TRUE(logs.Contains("Settings"));
  EXPECT_EQ(Settings::Load(dir / "none.json").Get(Settings::kServerUrl), Settings().Get(Settings::kServerUrl));
}

TEST_F(SettingsTest, TheEnvironmentCanNameAnotherFile) {
  fs::path file = dir / "other.json";
  Write(file, R"({"supportMail":"help@example.org"})");
  ::setenv("FABLEWICK_SETTINGS", file.c_str(), 1);
  EXPECT_EQ(Settings::DefaultFile(), file);
  EXPECT_EQ(Settings::LoadDefault().Get(Settings::kSupportMail), "help@example.org");
  ::unsetenv("FABLEWICK_SETTINGS");
  // The variable is looked up on each call, so unsetting it changes the answer at once.
  EXPECT_NE(Settings::DefaultFile(), file);
}

// --- device ---------------------------------------------------------------------

using DeviceTest = TempFolder;

// Each call goes through a new SystemDevice over the same folder, so a repeated identifier must
// come from the device_id file.
TEST_F(DeviceTest, TheIdentifierIsMadeOnceAndKept) {
  Files files(dir);
  Settings settings;
  std::string id = SystemDevice(files, settings).DeviceId();
  EXPECT_TRUE(SystemDevice::IsUuid(id)) << id;
  // Eight digits, a dash, four digits and a dash fill indexes 0 to 13, so index 14 is the UUID's
  // version digit; 4 marks a random one.
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(SystemDevice(files, settings).DeviceId(), id);
  // A damaged file gets a new identifier, which is kept in turn.
  files.WriteText("device_id", "garbage");
  LogCapture logs;
  std::string fresh = SystemDevice(files, settings).DeviceId();
  EXPECT_TRUE(SystemDevice::IsUuid(fresh));
  EXPECT_NE(fresh, id);
  EXPECT_EQ(SystemDevice(files, settings).DeviceId(), fresh);
}

// Stands in for the desktop's clipboard (SDL's needs a display).
class FakeDesktopClipboard : public DesktopClipboard {
 public:
  bool SetText(const std::string& t) override {
    if (refuse) return false;
    text = t;
    return true;
  }
  std::optional<std::string> Text() override {
    if (refuse) return std::nullopt;
    return text;
  }
  std::string text;
  // While set, writes return false and leave `text` as it was, and reads give nullopt.
  bool refuse = false;
};

// Follows the source of the text: the process's own copy until a desktop clipboard is attached,
// then the desktop, then the own copy again once the desktop refuses.
TEST_F(DeviceTest, TheClipboardIsTheDesktopsWhenTheWindowOffersIt) {
  Files files(dir);
  Settings settings;
  SystemDevice device(files, settings);
  device.SetClipboard("in the process");
  EXPECT_EQ(device.Clipboard(), "in the process");
  FakeDesktopClipboard desktop;
  desktop.text = "from another program";
  device.UseClipboard(&desktop);
  EXPECT_EQ(device.Clipboard(), "from another program");
  device.SetClipboard("device-42");
  EXPECT_EQ(desktop.text, "device-42");
  desktop.refuse = true;  // the desktop went away: the last text is still read back
  device.SetClipboard("device-43");
  // desktop.text still holds "device-42" here, so "device-43" can only come from the copy the
  // device keeps itself.
  EXPECT_EQ(device.Clipboard(), "device-43");
}

TEST_F(DeviceTest, ReachabilityScreenSizeAndRandomRanges) {
  Files files(dir);
  Settings settings;
  settings.Set(Settings::kServerUrl, "https://127.0.0.1:8443");
  EXPECT_EQ(SystemDevice(files, settings).NetworkReachability(), Reachability::ViaLocalAreaNetwork);
  // The explicit setting wins over what the server address alone gave above.
  settings.Set(Settings::kReachability, "never");
  EXPECT_EQ(SystemDevice(files, settings).NetworkReachability(), Reachability::NotReachable);

  settings.Set(Settings::kScreenWidth, "540");
  settings.Set(Settings::kScreenHeight, "960");
  SystemDevice device(files, settings);
  EXPECT_EQ(device.ScreenWidth(), 540);
  EXPECT_EQ(device.ScreenHeight(), 960);
  EXPECT_EQ(device.Platform(), "Linux");
  EXPECT_EQ(SystemDevice(files, Settings()).ScreenHeight(), 1920);

  // Integer ranges exclude the upper bound, so RandomRange(0, 3) gives 0, 1 or 2; float ranges may
  // include it. Over 2000 draws an even generator would practically never miss 0 or 2.
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    int v = device.RandomRange(0, 3);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 3);
    sawLow |= v == 0;
    sawHigh |= v == 2;
    float f = device.RandomRange(1.5f, 2.5f);
    ASSERT_GE(f, 1.5f);
    ASSERT_LE(f, 2.5f);
  }
  EXPECT_TRUE(sawLow && sawHigh);
  // Equal bounds leave no value in a half-open range; the lower bound is returned.
  EXPECT_EQ(device.RandomRange(4, 4), 4);
  device.SetClipboard("код");
  EXPECT_EQ(device.Clipboard(), "код");
  device.ShowToast("Скопировано");
  EXPECT_EQ(device.LastToast(), "Скопировано");
}

// In a POSIX TZ string the sign is reversed: "<+03>-3" is a zone named +03 that lies three hours
// ahead of UTC. Unix time 0 is therefore 03:00 on 1 January 1970, with an offset of 10800 seconds.
TEST_F(DeviceTest, TheLocalClockCarriesItsUtcOffset) {
  const char* saved = std::getenv("TZ");
  std::string keep = saved ? saved : "";
  ::setenv("TZ", "<+03>-3", 1);
  ::tzset();
  LocalTime t = LocalTimeOf(0);
  EXPECT_EQ(t.utcOffsetSeconds, 3 * 3600);
  EXPECT_EQ(t.year, 1970);
  EXPECT_EQ(t.hour, 3);
  EXPECT_EQ(t.unixSeconds, 0);
  // The variable alone is not enough: tzset has to run again afterwards, or the C library could
  // keep the test's zone for later tests.
  if (saved)
    ::setenv("TZ", keep.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST_F(DeviceTest, LinksGoToTheOpenerAsOneArgumentNeverThroughAShell) {
  fs::path out = dir / "args.txt";
  fs::path opener = dir / "opener.sh";
  Write(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> '" + out.string() + "'\n");
  ::chmod(opener.c_str(), 0755);
  Files files(dir);
  Settings settings;
  settings.Set(Settings::kUrlOpener, opener.string());
  SystemDevice device(files, settings);
  // A shell would split this at the space, run the touch after the semicolon and expand $(id).
  // Handed over directly it arrives as one argument, text unchanged.
  std::string tricky = "mailto:help@example.org?subject=a b;touch " + (dir / "pwned").string() + "&body=$(id)";
  device.OpenUrl(tricky);
  LogCapture logs;
  device.OpenUrl("file:///etc/passwd");
  device.OpenUrl("--help");
  EXPECT_TRUE(logs.Contains("refused"));
  // The opener runs on its own, so its output may be read only after this wait. The exact
  // comparison also shows that the two refused links launched nothing, as a launch would have
  // added lines.
  device.WaitForOpeners();
  EXPECT_EQ(Read(out), "1\n" + tricky + "\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

}  // namespace
}  // namespace fw
