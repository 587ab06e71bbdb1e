/*
 * Tests the demo screen and the program's start, end and error behaviour in two ways. The fade
 * test builds an App in its own process, so it can read elements and pixels directly. The other
 * tests start the built binary and judge it by its exit status, its output and the files it
 * leaves. Those that need a running program spawn it, poll its output file until a known line
 * appears, send SIGTERM and then wait for it to end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app.h"
#include "platform/image_codec.h"
#include "screens.h"
#include "support/tls_fixture.h"

namespace fw {
namespace {

// The temporary stream closes at the end of the statement, so the text is on disk before a script
// runs. Opening truncates, so a second call on one path replaces the first script.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

struct Outcome {
  // Stays -1 when the command could not be started, a value no exit code (0 to 255) can equal.
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs the built fablewick with its own data and configuration folders.
Outcome RunFablewick(const std::string& args, const std::string& home) {
  // The shell splits this line, so args and home must hold no spaces or shell characters.
  std::string command = "env XDG_DATA_HOME=" + home + "/data XDG_CONFIG_HOME=" + home +
                        "/config " FW_BINARY_DIR "/bin/fablewick " + args + " 2>&1";
  Outcome o;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return o;
  // Output is drained to its end before pclose, because a child blocked on a full pipe would never
  // exit.
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) o.output.append(buffer.data(), n);
  int raw = pclose(pipe);
  // pclose gives a packed wait status, not the exit code: on Linux exit code 1 arrives as 256 and
  // is unpacked to 1 here.
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

class DemoAppTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees another's data or settings.
  test::TempDir home;
};

TEST_F(DemoAppTest, ClickingTheButtonFadesThePanel) {
  App app({.headless = true,
           .dataFolder = home.path() + "/data",
           .settingsFile = home.path() + "/none.json",
           .firstScreen = kDemoScreenIndex});
  ASSERT_TRUE(app.Ok()) << app.Error();
  app.Start();
  std::string script = home.path() + "/fade.txt";
  WriteFile(script,
            "wait-shown Panel\n"
            "click FadeButton\n"
            "seconds 1\n");
  // RunScript returns the error text, so an empty string means that every line succeeded.
  ASSERT_EQ(app.RunScript(script), "");
  Element* panel = app.runtime().FindElement("Panel");
  ASSERT_TRUE(panel);
  EXPECT_NEAR(panel->WorldAlpha(), 0.2f, 1e-3);
  EXPECT_EQ(app.runtime().FindElement("FadeButton/Label")->text->text, "Показать панель");

  // The picture in the faded panel is drawn fainter.
  ImagePtr faded = app.window().Capture();
  // The first click left the panel faded, so the same button now brings it back.
  WriteFile(script, "click FadeButton\nseconds 1\n");
  ASSERT_EQ(app.RunScript(script), "");
  ImagePtr shown = app.window().Capture();
  ASSERT_TRUE(faded && shown);
  // Pixels are four bytes each, row by row: at a width of 540, row 290 and column 270 give byte
  // (290 * 540 + 270) * 4 = 627480, the red one.
  auto red = [](const Image& img) {
    // The heart's centre: the panel's picture, at half scale.
    const uint8_t* p = &img.pixels[(static_cast<std::size_t>(290) * img.width + 270) * 4];
    return static_cast<int>(p[0]);
  };
  EXPECT_GT(red(*shown), red(*faded) + 60);
}

TEST_F(DemoAppTest, HeadlessScriptWritesAScreenshotAndDumpsTheTexts) {
  std::string script = home.path() + "/shot.txt";
  std::string png = home.path() + "/demo.png";
  WriteFile(script, "frames 2\nclick NameField\ntype Аня\ndump\nscreenshot " + png + "\n");
  Outcome o = RunFablewick("--headless --demo --script " + script, home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  // One search over three joined lines also checks that the texts come in this order with nothing
  // between them.
  EXPECT_NE(o.output.find("Добро пожаловать в Fablewick\nАня\nСкрыть панель\n"), std::string::npos) << o.output;
  std::ifstream f(png, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ImagePtr shot = StandardImageCodec().Decode(bytes);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 540);
  EXPECT_EQ(shot->height, 960);
}

TEST_F(DemoAppTest, ScriptErrorExitsWithItsLine) {
  std::string script = home.path() + "/bad.txt";
  WriteFile(script, "frames 1\n# fine so far\nclick NoSuchButton\nframes 1\n");
  Outcome o = RunFablewick("--headless --demo --script " + script, home.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.output.find("script:3: click NoSuchButton: no such element shown"), std::string::npos) << o.output;

  WriteFile(script, "wait-shown Nothing 2\n");
  o = RunFablewick("--headless --demo --script " + script, home.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.output.find("script:1: wait-shown Nothing: not shown after 2 s"), std::string::npos) << o.output;
}

TEST_F(DemoAppTest, ScreenshotOptionWritesTheFirstFrame) {
  std::string png = home.path() + "/first.png";
  Outcome o = RunFablewick("--headless --demo --screenshot " + png, home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  // file_size throws when the file is missing, which GoogleTest also reports as a failure.
  EXPECT_TRUE(std::filesystem::file_size(png) > 1000);
}

// Told to end by SIGTERM in a headless run, the program saves the session's log as on a pause.
TEST_F(DemoAppTest, SigtermSavesTheLogOfAHeadlessRun) {
  const std::string data = home.path() + "/data";
  const std::string out = home.path() + "/out.txt";
  // The data folder is set here because the spawned program gets the test's own environment,
  // without the XDG folders RunFablewick sets.
  WriteFile(home.path() + "/settings.json", R"({"dataFolder": ")" + data + R"(", "serverUrl": "https://127.0.0.1:1"})");
  // Enough frames to keep the program busy until the signal comes.
  WriteFile(home.path() + "/long.txt", "frames 100000000\n");
  std::string program = FW_BINARY_DIR "/bin/fablewick";
  std::string settings = home.path() + "/settings.json", script = home.path() + "/long.txt";
  std::vector<char*> argv{program.data(),  const_cast<char*>("--headless"), const_cast<char*>("--settings"),
                          settings.data(), const_cast<char*>("--script"),   script.data(),
                          nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Order matters: descriptor 1 must point to the file before it is copied to 2, or stderr would
  // go to the test's own stdout.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // Spawned without a shell, so pid is the program itself and the signal reaches it. The call
  // returns an error number, with 0 for success.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The library's first requests have failed (nothing listens there): the session has a log.
  auto ready = [&] {
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    return s.str().find("Error TokenRequest") != std::string::npos;
  };
  // Polls for at least 30 s (3000 waits of 10 ms), and stops as soon as the line appears.
  for (int i = 0; i < 3000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ready());
  EXPECT_FALSE(std::filesystem::exists(data + "/data/savelog.txt")) << "saved before the end";

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A process killed by an unhandled SIGTERM has no exit code, so this passes only if the program
  // caught the signal and ended normally.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::ifstream saved(data + "/data/savelog.txt");
  std::stringstream text;
  text << saved.rdbuf();
  EXPECT_NE(text.str().find("Error TokenRequest"), std::string::npos) << text.str();
}

// A second start on the data folder of a reader that runs says so and ends without touching the
// folder (two would give one report number to two reports); once the first ends, a start works.
TEST_F(DemoAppTest, ASecondReaderOnOneDataFolderSaysSoAndEnds) {
  const std::string data = home.path() + "/data";
  const std::string out = home.path() + "/first.txt";
  WriteFile(home.path() + "/settings.json", R"({"dataFolder": ")" + data + R"(", "serverUrl": "https://127.0.0.1:1"})");
  WriteFile(home.path() + "/long.txt", "frames 100000000\n");
  std::string program = FW_BINARY_DIR "/bin/fablewick";
  std::string settings = home.path() + "/settings.json", script = home.path() + "/long.txt";
  std::vector<char*> argv{program.data(),  const_cast<char*>("--headless"), const_cast<char*>("--settings"),
                          settings.data(), const_cast<char*>("--script"),   script.data(),
                          nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  auto running = [&] {
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    return s.str().find("Error TokenRequest") != std::string::npos;
  };
  for (int i = 0; i < 3000 && !running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The second start must come only after the first program is known to be up.
  ASSERT_TRUE(running());

  const std::string png = home.path() + "/second.png";
  // The same settings file gives both programs the same data folder.
  Outcome second = RunFablewick("--headless --settings " + settings + " --screenshot " + png, home.path());
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_NE(second.output.find("уже открыт с этой папкой данных"), std::string::npos) << second.output;
  EXPECT_FALSE(std::filesystem::exists(png)) << "the second one did not run";

  kill(pid, SIGTERM);
  int status = 0;
  // kill only sends the signal; without this wait the third start could still meet the first
  // program.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  Outcome third = RunFablewick("--headless --settings " + settings + " --screenshot " + png, home.path());
  EXPECT_EQ(third.status, 0) << third.output;
}

}  // namespace
}  // namespace fw
