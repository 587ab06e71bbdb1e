/*
 * Sends a mail with an attachment to a fake SMTP server and inspects what the server recorded.
 * Delivery has to happen over STARTTLS with a certificate the mailer trusts; otherwise Send must
 * fail before any credentials or mail leave.
 */
#include <gtest/gtest.h>

#include "platform/mail.h"
#include "support/fake_smtp.h"
#include "support/tls_fixture.h"

namespace fw {
namespace {

using test::FakeSmtp;

// The Cyrillic subject forces an encoded header, and the five attachment bytes are short enough to
// be found as one base64 string in the server's data.
MailMessage LogMail() {
  MailMessage m;
  m.from = "app@example.org";
  m.to = "logs@example.org";
  m.subject = "Журнал";
  m.body = "Лог во вложении";
  m.attachments = {{"savelog.txt", "text/plain", {'l', 'i', 'n', 'e', '1'}}};
  return m;
}

TEST(SmtpTest, SendsOverStartTlsWithTheAttachment) {
  test::TempDir dir;
  test::TlsFiles tls = test::MakeTestCertificates(dir.path());
  FakeSmtp server(tls, true);
  SmtpMailer mailer({.server = "127.0.0.1:" + std::to_string(server.port()),
                     .user = "app@example.org",
                     .password = "secret",
                     .caFile = tls.caCert});
  MailResult r = mailer.Send(LogMail());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(server.gotMail);
  // Arrival alone would not prove encryption, so the order of TLS and mail data is checked
  // separately.
  EXPECT_TRUE(server.tlsBeforeData);
  EXPECT_NE(server.auth.find("AUTH PLAIN"), std::string::npos);
  EXPECT_NE(server.data.find("Subject: =?UTF-8?B?"), std::string::npos) << server.data;
  EXPECT_NE(server.data.find("filename=\"savelog.txt\""), std::string::npos) << server.data;
  EXPECT_NE(server.data.find("bGluZTE="), std::string::npos) << server.data;  // "line1" in base64
}

TEST(SmtpTest, RefusesToSendWithoutTls) {
  test::TempDir dir;
  test::TlsFiles tls = test::MakeTestCertificates(dir.path());
  struct Case {
    const char* what;
    bool offerStartTls;
    std::string caFile;
  };
  // Has to outlive the loop, because the mailer is given the path of a CA file inside it.
  test::TempDir otherDir;
  const Case cases[] = {
      {"server without STARTTLS", false, tls.caCert},
      {"certificate from an unknown CA", true, test::MakeTestCertificates(otherDir.path()).caCert},
  };
  // Credentials are configured in both cases, so an empty auth record means the mailer stopped
  // before logging in.
  for (const Case& c : cases) {
    FakeSmtp server(tls, c.offerStartTls);
    SmtpMailer mailer({.server = "127.0.0.1:" + std::to_string(server.port()),
                       .user = "app@example.org",
                       .password = "secret",
                       .caFile = c.caFile});
    MailResult r = mailer.Send(LogMail());
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
    EXPECT_FALSE(server.gotMail) << c.what;
    EXPECT_EQ(server.auth, "") << c.what << ": the password went out in clear";
  }
}

}  // namespace
}  // namespace fw
