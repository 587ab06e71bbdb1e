#include "diagnostics/tester.h"

#include <chrono>
#include <condition_variable>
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

// The mailer's error names the server and the reason, never the password; cut it out all the
// same should a server echo it back.
std::string WithoutSecret(std::string why, const std::string& secret) {
  if (!secret.empty())
    for (std::size_t at; (at = why.find(secret)) != std::string::npos;) why.replace(at, secret.size(), "***");
  return why;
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

// What the worker thread shares with the frame thread.
struct Tester::MailJob {
  MailMessage message;
  Mailer* mailer = nullptr;
  std::shared_ptr<Mailer> own;  // a mailer made for this mail, kept alive with the job
  std::string password;         // cut out of the error
  std::function<void()> wake;   // the frame loop's, so a loop at rest takes the result at once
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  MailResult result;
};

Tester::~Tester() { StopMailing(); }

void Tester::OnEnable() {
  if (!claimed_ || IsBeingDestroyed()) return;
  // The screen comes first: the mail starts once the first frame has been drawn.
  if (enableMailing && !job_ && !mailing_) {
    mailDue_ = true;
    enabledFrame_ = Runtime::Current().FrameCount();
  }
  if (subscription_ == 0)
    subscription_ = LogStream::Instance().Subscribe([this](const std::string& message, const std::string& stackTrace,
                                                           LogType type) { OnLog(message, stackTrace, type); });
}

void Tester::Update(float) {
  // A frame that drew after the enable has run when this frame's count is two past it.
  if (mailDue_ && Runtime::Current().FrameCount() >= enabledFrame_ + 2) {
    mailDue_ = false;
    mailLog();
  }
  if (job_) TakeMailResult();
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
  if (!claimed_) return;
  StopMailing();
  if (enableSave) Save();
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

void Tester::Save() {
  LogInfo all = Captured();
  // The entries being mailed stay on disk until the mail is known to have gone.
  if (mailing_) {
    all.logInfoList.insert(all.logInfoList.begin(), mailing_->logInfoList.begin(), mailing_->logInfoList.end());
    savedWhileMailing_ = true;
  }
  DataSaver::saveData(all, kSaveName);
}

void Tester::mailLog() {
  if (job_) return;
  auto saved = DataSaver::loadData<LogInfo>(kSaveName);
  if (!saved || saved->logInfoList.empty()) return;
  Log("Found log to send!");
  std::string body = ToJsonText(*saved, true);
  std::string attachment;
  if (Files* files = DataSaver::files()) attachment = files->PathOf(std::string("data/") + kSaveName + ".txt").string();
  std::string subject = "Log: " + FormatDateTime(Now());
  auto job = std::make_shared<MailJob>();
  std::string error;
  std::optional<MailMessage> message = BuildMail(yourEmail, toEmail, subject, body, attachment, &error);
  mailing_ = std::move(*saved);
  savedWhileMailing_ = false;
  mailSendText_ = ElementHandle(MailSend_text);
  if (!message) {
    job->done = true;
    job->result.error = error;
    job_ = job;
    TakeMailResult();
    return;
  }
  job->message = std::move(*message);
  job->mailer = &MailerFor(yourEmail, yourEmailPassword, job->own);
  job->password = yourEmailPassword;
  job->wake = Runtime::Current().waker();
  job_ = job;
  worker_ = std::thread([job] {
    MailResult result = job->mailer->Send(job->message);
    {
      std::lock_guard lock(job->mutex);
      job->result = std::move(result);
      job->done = true;
      job->finished.notify_all();
    }
    if (job->wake) job->wake();
  });
}

void Tester::TakeMailResult() {
  MailResult result;
  {
    std::lock_guard lock(job_->mutex);
    if (!job_->done) return;
    result = job_->result;
  }
  if (worker_.joinable()) worker_.join();
  std::string password = job_->password;
  job_.reset();
  LogInfo sent = std::move(*mailing_);
  mailing_.reset();
  if (result.ok) {
    if (Element* shown = mailSendText_.Get()) shown->EnsureText().text = " MailSend - true";
    // A save while the mail was out wrote the mailed entries too: write this run's alone.
    if (savedWhileMailing_)
      Save();
    else
      DataSaver::deleteData(kSaveName);
    return;
  }
  std::string why = WithoutSecret(result.error, password);
  // Not sent: keep the entries in this run's log, so the next save writes them again and the
  // next start retries. The oldest go first when the list would grow past the cap.
  LogWarning("Log mail not sent: " + why);
  std::lock_guard lock(mutex_);
  std::vector<Logs> carried = std::move(sent.logInfoList);
  if (carried.size() > kMaxCarried) carried.erase(carried.begin(), carried.end() - kMaxCarried);
  carried.insert(carried.end(), logs.logInfoList.begin(), logs.logInfoList.end());
  logs.logInfoList = std::move(carried);
}

void Tester::StopMailing() {
  mailDue_ = false;
  if (!job_) return;
  std::shared_ptr<MailJob> job = job_;
  job->mailer->Stop();
  bool done = false;
  {
    std::unique_lock lock(job->mutex);
    done = job->finished.wait_for(lock, std::chrono::duration<double>(kStopWaitSeconds), [&] { return job->done; });
  }
  if (done) {
    TakeMailResult();
    return;
  }
  // A mailer that does not stop: the program ends without it. The entries stay in the next save.
  LogWarning("Log mail still out at the close; left behind");
  worker_.detach();
  job_.reset();
}

std::optional<MailMessage> Tester::BuildMail(const std::string& fromEmail, const std::string& toEmailAddress,
                                             const std::string& eMailSubject, const std::string& eMailBody,
                                             const std::string& attachmentPath, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<MailMessage> {
    if (error) *error = std::move(why);
    return std::nullopt;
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
  return message;
}

Mailer& Tester::MailerFor(const std::string& user, const std::string& password, std::shared_ptr<Mailer>& own) {
  // The program's mailer carries the account of the settings; without one, a mailer for the
  // given account is made here.
  if (Mailer* mailer = Runtime::HasCurrent() ? Runtime::Current().services.mail : nullptr) return *mailer;
  SmtpOptions options;
  if (Settings* settings = Runtime::HasCurrent() ? Runtime::Current().services.settings : nullptr) {
    options.server = settings->Get(Settings::kMailServer);
    options.caFile = settings->Get(Settings::kMailCaFile);
  }
  options.user = user;
  options.password = password;
  own = std::make_shared<SmtpMailer>(options);
  return *own;
}

bool Tester::sendMail(const std::string& fromEmail, const std::string& emaiPassword, const std::string& toEmailAddress,
                      const std::string& eMailSubject, const std::string& eMailBody, const std::string& attachmentPath,
                      std::string* error) {
  std::optional<MailMessage> message =
      BuildMail(fromEmail, toEmailAddress, eMailSubject, eMailBody, attachmentPath, error);
  if (!message) return false;
  std::shared_ptr<Mailer> own;
  MailResult result = MailerFor(fromEmail, emaiPassword, own).Send(*message);
  if (!result.ok && error) *error = WithoutSecret(result.error, emaiPassword);
  return result.ok;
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
