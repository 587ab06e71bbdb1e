#pragma once
// Mail: one message with attachments over SMTP, upgraded to TLS with STARTTLS before anything
// is sent (port 587 unless the server names another). The certificate is always validated.
// Sending blocks the caller: the log mailer sends on a worker thread of its own.
//
//   SmtpMailer mailer({.server = "smtp.example.org", .user = u, .password = p});
//   MailResult r = mailer.Send({.from = u, .to = rcpt, .subject = "Log", .body = "...",
//                               .attachments = {{"savelog.txt", "text/plain", bytes}}});
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace fw {

struct MailAttachment {
  std::string fileName{};
  std::string contentType = "application/octet-stream";
  std::vector<uint8_t> data{};
};

struct MailMessage {
  std::string from{};
  std::string to{};
  std::string subject{};  // UTF-8
  std::string body{};     // UTF-8 plain text
  std::vector<MailAttachment> attachments{};
};

struct MailResult {
  bool ok = false;
  std::string error{};  // "" when sent
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // May be called from any thread, one Send at a time.
  virtual MailResult Send(const MailMessage& message) = 0;
  // For the program's exit, from another thread: a Send in progress gives up within about a
  // second, and later ones fail at once.
  virtual void Stop() {}
};

struct SmtpOptions {
  std::string server{};  // "host", "host:port" or "smtp://host:port"
  std::string user{};
  std::string password{};
  std::string caFile{};  // PEM bundle to trust instead of the system store; "" = system
  double connectTimeout = 15;
  double totalTimeout = 60;
};

class SmtpMailer : public Mailer {
 public:
  explicit SmtpMailer(SmtpOptions options);
  MailResult Send(const MailMessage& message) override;
  void Stop() override { stopped_ = true; }
  // The URL libcurl is given (for the log and tests): smtp://host:587 by default.
  std::string Url() const;

 private:
  SmtpOptions options_;
  std::atomic<bool> stopped_{false};
};

}  // namespace fw
