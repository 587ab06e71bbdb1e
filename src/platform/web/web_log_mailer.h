#pragma once
// The log mailer in the browser: a page can neither speak SMTP nor hold a mail password, so the
// log goes to the game server instead (POST /api/clientlog?api_token=TOKEN, the message's text
// and its attachments as the body), where the operator reads it. Called on the log mailer's own
// thread, as the SMTP mailer is; it waits for the answer there.
#include <atomic>
#include <functional>
#include <string>

#include "platform/mail.h"

namespace fw {

class WebLogMailer : public Mailer {
 public:
  // `serverUrl`: the game server's base (the page's origin). `token`: the player's token now; it
  // is asked for on the frame loop's thread.
  WebLogMailer(std::string serverUrl, std::function<std::string()> token);
  MailResult Send(const MailMessage& message) override;
  void Stop() override { stopped_ = true; }

  // The body sent for a message: its text, then each attachment under a line with its name.
  static std::string Body(const MailMessage& message);

 private:
  std::string serverUrl_;
  std::function<std::string()> token_;
  std::atomic<bool> stopped_{false};
};

}  // namespace fw
