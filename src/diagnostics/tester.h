#pragma once
// The log mailer: captures every line of the app's log stream for the run, saves it to
// <data folder>/data/savelog.txt when the app loses focus, is paused or closes, and at the next
// start mails the saved log to the diagnostics mailbox, then deletes the file. Survives screen
// changes; one live instance.
//
// The mail goes out on a worker thread of its own, started after the first frame was drawn, so a
// slow or stalled mail host never holds up the screen; the result is taken on a later frame. At
// the close the mailer is stopped and waited for a few seconds at most.
//
// A mail that cannot be sent keeps its entries: they are carried into this run's log (the last
// kMaxCarried of them), so the next save writes them again and the next start retries. A save
// while the mail is out writes them too.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "diagnostics/log_info.h"
#include "platform/device.h"
#include "platform/element.h"
#include "platform/mail.h"

namespace fw {

class Tester : public Component {
 public:
  static constexpr const char* kSaveName = "savelog";
  static constexpr std::size_t kMaxCarried = 2000;
  // The longest the close waits for a stopped mail.
  static constexpr double kStopWaitSeconds = 5;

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

  ~Tester() override;
  static Tester* Instance();

  // Claims the instance, survives screen changes, reads the mail settings.
  void Awake() override;
  // Captures the log stream; the previous run's log is mailed (when enabled) from the frame
  // after the first.
  void OnEnable() override;
  void Update(float dt) override;
  void OnDisable() override;
  void OnApplicationFocus(bool focused) override;
  void OnApplicationPause(bool paused) override;
  void OnDestroy() override;

  // Starts mailing the saved log on the worker thread; the result is taken by a later Update.
  void mailLog();
  // True while the mail is out.
  bool Mailing() const { return job_ != nullptr; }
  // Sends one message now, on the calling thread; false (with the reason in `error`) when it
  // could not be built or sent.
  bool sendMail(const std::string& fromEmail, const std::string& emaiPassword, const std::string& toEmailAddress,
                const std::string& eMailSubject, const std::string& eMailBody, const std::string& attachmentPath,
                std::string* error = nullptr);
  void Save();
  // A copy of the captured log (lines may arrive from other threads).
  LogInfo Captured() const;

  // yyyy-MM-ddTHH:mm:sszzz, e.g. 2021-03-14T22:05:09+03:00.
  static std::string FormatDateTime(const LocalTime& t);

 private:
  struct MailJob;
  void OnLog(const std::string& message, const std::string& stackTrace, LogType type);
  // The message of a mail, or nullopt (with the reason in `error`) when it cannot be built.
  std::optional<MailMessage> BuildMail(const std::string& fromEmail, const std::string& toEmailAddress,
                                       const std::string& eMailSubject, const std::string& eMailBody,
                                       const std::string& attachmentPath, std::string* error);
  // The program's mailer, or one made for the given account into `own`.
  Mailer& MailerFor(const std::string& user, const std::string& password, std::shared_ptr<Mailer>& own);
  void TakeMailResult();
  // Stops the mail at the close: waits a bounded time, then leaves the worker behind.
  void StopMailing();

  mutable std::mutex mutex_;
  int subscription_ = 0;
  bool claimed_ = false;
  bool mailDue_ = false;  // the previous run's log waits for the frame after the first
  uint64_t enabledFrame_ = 0;
  std::shared_ptr<MailJob> job_;
  std::thread worker_;
  ElementHandle mailSendText_;      // MailSend_text when the mail started (gone with its screen)
  std::optional<LogInfo> mailing_;  // the previous run's entries while their mail is out
  bool savedWhileMailing_ = false;
};

// An element "Tester" under `root` with the log mailer; when a live one exists already the new
// copy removes itself and the live one is returned. `mailSendText` (optional) shows the mailing.
Tester& CreateTester(Element& root, Element* mailSendText = nullptr);

}  // namespace fw
