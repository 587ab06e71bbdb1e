#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "diagnostics/tester.h"
#include "platform/files.h"
#include "platform/mail.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "state/data_saver.h"
#include "support/fake_smtp.h"

namespace fw {
namespace {

// A data folder holding the previous run's log, the mail account, and a mailer for `server`.
struct MailSetup {
  MailSetup(const test::TlsFiles& tls, const test::FakeSmtp& server, const std::string& dir, double timeout = 60)
      : files(dir + "/app"),
        mailer({.server = "127.0.0.1:" + std::to_string(server.port()),
                .user = "app@example.org",
                .password = "hunter2-secret",
                .caFile = tls.caCert,
                .connectTimeout = timeout,
                .totalTimeout = timeout}) {
    files.WriteText("data/savelog.txt", ToJsonText(LogInfo{{{"last run", "", 3, "2021-03-14T22:05:09+03:00"}}}, true));
    settings.Set(Settings::kMailUser, "app@example.org");
    settings.Set(Settings::kMailPassword, "hunter2-secret");
    settings.Set(Settings::kMailRecipient, "logs@example.org");
  }
  void Attach(Runtime& rt) {
    rt.services.files = &files;
    rt.services.settings = &settings;
    rt.services.mail = &mailer;
  }
  Files files;
  Settings settings;
  SmtpMailer mailer;
};

// Frames until `done`; the network takes real time, so a frame waits a little when not done.
bool RunFramesUntil(Runtime& rt, const std::function<bool()>& done) {
  for (int i = 0; i < 30000; ++i) {
    if (done()) return true;
    rt.RunFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(TesterSmtpTest, PreviousRunsLogGoesOutOverStartTls) {
  test::TempDir dir;
  test::TlsFiles tls = test::MakeTestCertificates(dir.path());
  test::FakeSmtp server(tls, true);
  MailSetup setup(tls, server, dir.path());
  Files& files = setup.files;
  LogCapture log;
  {
    Runtime rt;
    setup.Attach(rt);
    Tester& tester = CreateTester(rt.ScreenRoot());
    rt.RunFrames(3);
    EXPECT_TRUE(RunFramesUntil(rt, [&] { return !tester.Mailing(); }));
  }
  EXPECT_TRUE(server.gotMail);
  EXPECT_TRUE(server.tlsBeforeData);
  EXPECT_NE(server.data.find("filename=\"savelog.txt\""), std::string::npos) << server.data;
  // Sent and gone: what the close saved is this run's log alone.
  auto saved = files.ReadText("data/savelog.txt");
  if (saved) {
    EXPECT_EQ(saved->find("\"last run\""), std::string::npos) << *saved;
  }
  for (const auto& line : log.Lines()) EXPECT_EQ(line.find("hunter2-secret"), std::string::npos) << line;
}

// A host that accepts and then says nothing: frames go on while the mail waits, and the close
// stops the mail at once instead of waiting for the mailer's timeout (an hour here).
TEST(TesterSmtpTest, AStalledMailHostHoldsUpNeitherTheFramesNorTheClose) {
  test::TempDir dir;
  test::TlsFiles tls = test::MakeTestCertificates(dir.path());
  test::FakeSmtp server(tls, true, /*stall=*/true);
  MailSetup setup(tls, server, dir.path(), 3600);
  LogCapture log;
  {
    Runtime rt;
    setup.Attach(rt);
    Tester& tester = CreateTester(rt.ScreenRoot());
    ASSERT_TRUE(RunFramesUntil(rt, [&] { return server.accepted.load(); }));
    const uint64_t before = rt.FrameCount();
    rt.RunFrames(500);
    EXPECT_EQ(rt.FrameCount(), before + 500);
    EXPECT_TRUE(tester.Mailing());
    EXPECT_FALSE(server.clientLeft);
    Log("line of the stalled run");
  }
  // The close ended the mail: the connection goes and the unsent log is kept with this run's.
  for (int i = 0; i < 10000 && !server.clientLeft; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(server.clientLeft);
  EXPECT_TRUE(log.Contains("Log mail not sent: mailer stopped"));
  auto saved = setup.files.ReadText("data/savelog.txt");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("\"last run\""), std::string::npos) << *saved;
  EXPECT_NE(saved->find("line of the stalled run"), std::string::npos) << *saved;
}

}  // namespace
}  // namespace fw
