/*
 * Checks the parts of SmtpMailer that need no mail server: how a server setting becomes a URL, and
 * how Send reports messages and schemes it does not accept through MailResult.
 */
#include <gtest/gtest.h>

#include "platform/mail.h"

namespace fw {
namespace {

// Colons inside brackets belong to the IPv6 address and are not taken for a port: "[::1]" gets
// :587, while "[::1]:25" keeps 25.
TEST(MailTest, ServerAddressDefaultsToTheSubmissionPort) {
  struct Case {
    std::string server, url;
  };
  const Case cases[] = {
      {"smtp.example.org", "smtp://smtp.example.org:587"},
      {"smtp.example.org:2525", "smtp://smtp.example.org:2525"},
      {"smtp://127.0.0.1", "smtp://127.0.0.1:587"},
      {"[::1]", "smtp://[::1]:587"},
      {"[::1]:25", "smtp://[::1]:25"},
  };
  for (const Case& c : cases) EXPECT_EQ(SmtpMailer({.server = c.server}).Url(), c.url) << c.server;
}

TEST(MailTest, UnsafeMessagesAreRefusedBeforeConnecting) {
  SmtpMailer mailer({.server = "127.0.0.1:1"});
  MailMessage good{.from = "app@example.org", .to = "logs@example.org", .subject = "Лог", .body = "x"};
  struct Case {
    const char* what;
    MailMessage message;
  };
  std::vector<Case> cases;
  // Each case is a copy of the good message with one change, so a refusal can be put down to that
  // field.
  auto with = [&](const char* what, auto change) {
    MailMessage m = good;
    change(m);
    cases.push_back({what, m});
  };
  with("line break in the subject", [](MailMessage& m) { m.subject = "Log\r\nBcc: victim@example.org"; });
  with("recipient list smuggled in", [](MailMessage& m) { m.to = "a@example.org>, <b@example.org"; });
  with("empty sender", [](MailMessage& m) { m.from = ""; });
  with("attachment name with a quote", [](MailMessage& m) { m.attachments = {{"a\".txt", "text/plain", {}}}; });
  for (const Case& c : cases) {
    MailResult r = mailer.Send(c.message);
    EXPECT_FALSE(r.ok) << c.what;
    // The word "invalid" tells a refusal of the message from a failed connection to the server.
    EXPECT_NE(r.error.find("invalid"), std::string::npos) << c.what << ": " << r.error;
  }
}

TEST(MailTest, OtherSchemesAreRefused) {
  SmtpMailer mailer({.server = "http://127.0.0.1:1"});
  MailResult r = mailer.Send({.from = "a@example.org", .to = "b@example.org", .subject = "s", .body = "b"});
  EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace fw
