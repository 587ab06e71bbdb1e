#include <gtest/gtest.h>

#include "diagnostics/tester.h"
#include "platform/files.h"
#include "platform/mail.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "state/data_saver.h"
#include "support/fake_smtp.h"

namespace fw {
namespace {

TEST(TesterSmtpTest, PreviousRunsLogGoesOutOverStartTls) {
  test::TempDir dir;
  test::TlsFiles tls = test::MakeTestCertificates(dir.path());
  test::FakeSmtp server(tls, true);
  Files files(dir.path() + "/app");
  files.WriteText("data/savelog.txt", ToJsonText(LogInfo{{{"last run", "", 3, "2021-03-14T22:05:09+03:00"}}}, true));

  Settings settings;
  settings.Set(Settings::kMailUser, "app@example.org");
  settings.Set(Settings::kMailPassword, "hunter2-secret");
  settings.Set(Settings::kMailRecipient, "logs@example.org");
  SmtpMailer mailer({.server = "127.0.0.1:" + std::to_string(server.port()),
                     .user = settings.Get(Settings::kMailUser),
                     .password = settings.Get(Settings::kMailPassword),
                     .caFile = tls.caCert});
  LogCapture log;
  {
    Runtime rt;
    rt.services.files = &files;
    rt.services.settings = &settings;
    rt.services.mail = &mailer;
    CreateTester(rt.ScreenRoot());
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

}  // namespace
}  // namespace fw
