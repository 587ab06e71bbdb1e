#include "diagnostics/tester.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/mail.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/system_device.h"
#include "state/data_saver.h"

namespace fw {

namespace {
LocalTime Now() {
  if (Runtime::HasCurrent())
    if (Device* device = Runtime::Current().services.device) return device->Now();
  return LocalTimeOf(static_cast<int64_t>(std::time(nullptr)));
}
}  // namespace

Tester* Tester::Instance() { return LiveInstance<Tester>::Get(); }

std::string Tester::FormatDateTime(const LocalTime& t) {
  int offset = t.utcOffsetSeconds;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, sign, offset / 3600, offset / 60 % 60);
  return buffer;
}

void Tester::Awake() {
  claimed_ = LiveInstance<Tester>::Claim(this);
  if (!claimed_) return;
  element().surviveScreenChange = true;
  if (Settings* settings = Runtime::Current().services.settings) {
    if (yourEmail.empty()) yourEmail = settings->Get(Settings::kMailUser);
    if (yourEmailPassword.empty()) yourEmailPassword = settings->Get(Settings::kMailPassword);
    if (toEmail.empty()) toEmail = settings->Get(Settings::kMailRecipient);
  }
}

void Tester::OnEnable() {
  if (!claimed_ || IsBeingDestroyed()) return;
  if (enableMailing) mailLog();
  if (subscription_ == 0)
    subscription_ = LogStream::Instance().Subscribe([this](const std::string& message, const std::string& stackTrace,
                                                           LogType type) { OnLog(message, stackTrace, type); });
}

void Tester::OnDisable() {
  if (subscription_ != 0) LogStream::Instance().Unsubscribe(subscription_);
  subscription_ = 0;
}

void Tester::OnApplicationFocus(bool focused) {
  if (!focused && enableSave) Save();
}

void Tester::OnApplicationPause(bool paused) {
  if (paused && enableSave) Save();
}

// The window closed or the program was told to end: the log is saved as on a pause, so the next
// start mails the log of a session that went wrong.
void Tester::OnDestroy() {
  if (claimed_ && enableSave) Save();
}

void Tester::OnLog(const std::string& message, const std::string& stackTrace, LogType type) {
  Logs entry{message, stackTrace, static_cast<int32_t>(type), FormatDateTime(Now())};
  std::lock_guard lock(mutex_);
  logs.logInfoList.push_back(std::move(entry));
}

LogInfo Tester::Captured() const {
  std::lock_guard lock(mutex_);
  return logs;
}

void Tester::Save() { DataSaver::saveData(Captured(), kSaveName); }

void Tester::mailLog() {
  auto saved = DataSaver::loadData<LogInfo>(kSaveName);
  if (!saved || saved->logInfoList.empty()) return;
  Log("Found log to send!");
  std::string body = ToJsonText(*saved, true);
  std::string attachment;
  if (Files* files = DataSaver::files()) attachment = files->PathOf(std::string("data/") + kSaveName + ".txt").string();
  std::string subject = "Log: " + FormatDateTime(Now());
  std::string error;
  if (sendMail(yourEmail, yourEmailPassword, toEmail, subject, body, attachment, &error)) {
    if (MailSend_text) MailSend_text->EnsureText().text = " MailSend - true";
    DataSaver::deleteData(kSaveName);
    return;
  }
  // Not sent: keep the entries in this run's log, so the next save writes them again and the
  // next start retries. The oldest go first when the list would grow past the cap.
  LogWarning("Log mail not sent: " + error);
  std::lock_guard lock(mutex_);
  std::vector<Logs> carried = std::move(saved->logInfoList);
  if (carried.size() > kMaxCarried) carried.erase(carried.begin(), carried.end() - kMaxCarried);
  carried.insert(carried.end(), logs.logInfoList.begin(), logs.logInfoList.end());
  logs.logInfoList = std::move(carried);
}

bool Tester::sendMail(const std::string& fromEmail, const std::string& emaiPassword, const std::string& toEmailAddress,
                      const std::string& eMailSubject, const std::string& eMailBody, const std::string& attachmentPath,
                      std::string* error) {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (fromEmail.empty() || toEmailAddress.empty()) return fail("no mail account or recipient set");
  MailMessage message;
  message.from = fromEmail;
  message.to = toEmailAddress;
  message.subject = eMailSubject;
  message.body = eMailBody;
  if (!attachmentPath.empty()) {
    std::filesystem::path path(attachmentPath);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail("cannot read the attachment " + path.filename().string());
    MailAttachment a;
    a.fileName = path.filename().string();
    a.contentType = "text/plain";
    char chunk[8192];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) a.data.insert(a.data.end(), chunk, chunk + n);
    std::fclose(f);
    message.attachments.push_back(std::move(a));
  }
  // The program's mailer carries the account of the settings; without one, a mailer for the
  // given account is made here.
  Mailer* mailer = Runtime::HasCurrent() ? Runtime::Current().services.mail : nullptr;
  std::unique_ptr<SmtpMailer> own;
  if (!mailer) {
    SmtpOptions options;
    if (Settings* settings = Runtime::HasCurrent() ? Runtime::Current().services.settings : nullptr) {
      options.server = settings->Get(Settings::kMailServer);
      options.caFile = settings->Get(Settings::kMailCaFile);
    }
    options.user = fromEmail;
    options.password = emaiPassword;
    own = std::make_unique<SmtpMailer>(options);
    mailer = own.get();
  }
  MailResult result = mailer->Send(message);
  if (!result.ok) {
    // The mailer's error names the server and the reason, never the password; cut it out all the
    // same should a server echo it back.
    std::string why = result.error;
    if (!emaiPassword.empty())
      for (std::size_t at; (at = why.find(emaiPassword)) != std::string::npos;)
        why.replace(at, emaiPassword.size(), "***");
    return fail(why);
  }
  return true;
}

Tester& CreateTester(Element& root, Element* mailSendText) {
  if (Tester* live = Tester::Instance()) return *live;
  // Laid out while inactive, so that the fields are in place when it is enabled and mails.
  Element& e = root.AddChild("Tester");
  e.SetActive(false);
  Tester& tester = e.AddComponent<Tester>();
  tester.MailSend_text = mailSendText;
  e.SetActive(true);
  return tester;
}

}  // namespace fw
