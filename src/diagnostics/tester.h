#pragma once
// The log mailer: captures every line of the app's log stream for the run, saves it to
// <data folder>/data/savelog.txt when the app loses focus or is paused, and at the next start
// mails the saved log to the diagnostics mailbox, then deletes the file. Survives screen changes;
// one live instance.
//
// A mail that cannot be sent keeps its entries: they are carried into this run's log (the last
// kMaxCarried of them), so the next save writes them again and the next start retries.
#include <mutex>
#include <string>

#include "diagnostics/log_info.h"
#include "platform/device.h"
#include "platform/element.h"

namespace fw {

class Mailer;

class Tester : public Component {
 public:
  static constexpr const char* kSaveName = "savelog";
  static constexpr std::size_t kMaxCarried = 2000;

  // --- fields, in declaration order ---
  bool enableSave = true;
  bool enableMailing = true;
  std::string yourEmail;          // setting "mailUser"
  std::string yourEmailPassword;  // setting "mailPassword" (secret: never logged)
  std::string toEmail;            // setting "mailRecipient"
  Element* InternetType_text = nullptr;
  Element* deviceId_text = nullptr;
  Element* InternetEnable_text = nullptr;
  Element* WriteEnable_text = nullptr;
  Element* ReadEnable_text = nullptr;
  Element* MailSend_text = nullptr;
  LogInfo logs;

  static Tester* Instance();

  // Claims the instance, survives screen changes, reads the mail settings.
  void Awake() override;
  // Mails the previous run's log (when enabled), then captures the log stream.
  void OnEnable() override;
  void OnDisable() override;
  void OnApplicationFocus(bool focused) override;
  void OnApplicationPause(bool paused) override;
  void OnDestroy() override;

  void mailLog();
  // Sends one message; false (with the reason in `error`) when it could not be built or sent.
  bool sendMail(const std::string& fromEmail, const std::string& emaiPassword, const std::string& toEmailAddress,
                const std::string& eMailSubject, const std::string& eMailBody, const std::string& attachmentPath,
                std::string* error = nullptr);
  void Save();
  // A copy of the captured log (lines may arrive from other threads).
  LogInfo Captured() const;

  // yyyy-MM-ddTHH:mm:sszzz, e.g. 2021-03-14T22:05:09+03:00.
  static std::string FormatDateTime(const LocalTime& t);

 private:
  void OnLog(const std::string& message, const std::string& stackTrace, LogType type);
  mutable std::mutex mutex_;
  int subscription_ = 0;
  bool claimed_ = false;
};

// An element "Tester" under `root` with the log mailer; when a live one exists already the new
// copy removes itself and the live one is returned. `mailSendText` (optional) shows the mailing.
Tester& CreateTester(Element& root, Element* mailSendText = nullptr);

}  // namespace fw
