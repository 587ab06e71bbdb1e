/*
 * Takes the log mailer through whole runs of the app against fake mailers. Lines logged in one run
 * are saved to data/savelog.txt on pause, focus loss or close, and the next run mails that file
 * once its first frame is drawn. An AppRun is one such run, so a test puts several on the same
 * folder to follow a log from one to the next. A mail that went takes its entries off the disk,
 * while a refused one leaves them for a later start. Frames go on during the sending, so TakeMail
 * comes before the outcome is read.
 */
#include "diagnostics/tester.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/mail.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "rewards/rewards_fixture.h"
#include "state/data_saver.h"
#include "support/tls_fixture.h"

namespace fw {
namespace {

// Answers at once and keeps each message, refused ones too, so the size of sent counts attempts
// and not successes.
class RecordingMailer : public Mailer {
 public:
  MailResult Send(const MailMessage& message) override {
    sent.push_back(message);
    return answer;
  }
  std::vector<MailMessage> sent;
  MailResult answer{true, ""};
};

// A mailer whose Send waits until the test opens the gate.
class GatedMailer : public Mailer {
 public:
  MailResult Send(const MailMessage&) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    // Announces the entry before waiting. The wait gives up the mutex, which is what lets
    // WaitUntilEntered and Open get hold of it.
    changed_.notify_all();
    // The gate stays open once opened, so a later Send would pass straight through.
    changed_.wait(lock, [&] { return open_; });
    return answer;
  }
  // Returns at once if Send has already come in, because the flag remembers it. It has no time
  // limit, so it may be called only when a mail is sure to start.
  void WaitUntilEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void Open() {
    // Setting the flag under the mutex keeps the change from falling between the sender's check
    // and its sleep, where the wake-up would be lost.
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  MailResult answer{true, ""};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
};

// One run of the app: a runtime whose first screen makes the log mailer.
struct AppRun {
  // The mailer is borrowed and has to outlive the run, so tests declare it first. Nothing is shown
  // yet: the log mailer is made when screen 0 is loaded.
  explicit AppRun(const std::string& dataFolder, Mailer* mailer) : files(dataFolder) {
    settings.Set(Settings::kMailUser, "app@example.org");
    settings.Set(Settings::kMailPassword, "hunter2-secret");
    settings.Set(Settings::kMailRecipient, "logs@example.org");
    rt.services.files = &files;
    rt.services.device = &device;
    rt.services.settings = &settings;
    rt.services.mail = mailer;
    // Runs on each load of the library, so coming back to it makes a second log mailer, which has
    // to give way to the live one.
    rt.RegisterScreen(0, "Library", [](Element& root) {
      Element& mailSend = root.AddChild("MailSendText");
      mailSend.EnsureText();
      CreateTester(root, &mailSend);
    });
    rt.RegisterScreen(1, "Reader", [](Element& root) { root.AddChild("Reader"); });
  }
  // Valid only after the library has been loaded, since the instance is dereferenced unchecked.
  Tester& tester() { return *Tester::Instance(); }
  // The library shown, its first frame drawn, and the mail of the previous run's log taken.
  void Start() {
    rt.LoadScreen(0);
    TakeMail();
  }
  void TakeMail() {
    // The first frame passes without a mail, so two are run before Mailing is asked; asking
    // earlier could find it false because nothing had begun.
    rt.RunFrames(2);
    // Up to 10000 rounds of at least a millisecond give the sender about ten seconds. The frames
    // in between let the runtime take up the result.
    for (int i = 0; i < 10000 && tester().Mailing(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      rt.RunFrame();
    }
    EXPECT_FALSE(tester().Mailing());
  }
  std::optional<std::string> SavedText() const { return files.ReadText("data/savelog.txt"); }

  // The services are declared before the runtime and so destroyed after it. Its teardown still
  // saves the log, which needs the files.
  Files files;
  test::ManualClockDevice device;
  Settings settings;
  Runtime rt;
};

TEST(TesterTest, CapturesTheLogAndSavesItOnPauseAndFocusLoss) {
  struct Case {
    const char* what;
    bool pause;
    bool enableSave;
  };
  // The last row pauses just as the first does, so the missing file can be put down to enableSave
  // alone.
  const Case cases[] = {{"pause", true, true}, {"focus loss", false, true}, {"saving off", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    RecordingMailer mailer;
    AppRun run(dir.path(), &mailer);
    run.rt.LoadScreen(0);
    run.tester().enableSave = c.enableSave;
    Log("hello");
    LogWarning("careful");
    if (c.pause)
      run.rt.SetPause(true);
    else
      run.rt.SetFocus(false);
    auto text = run.SavedText();
    ASSERT_EQ(text.has_value(), c.enableSave);
    if (!text) continue;
    EXPECT_NE(text->find("\n    \"logInfoList\": ["), std::string::npos) << *text;  // indented
    auto saved = FromJsonText<LogInfo>(*text);
    ASSERT_EQ(saved.logInfoList.size(), 2u);
    EXPECT_EQ(saved.logInfoList[0].condition, "hello");
    // A plain line is saved as type 3 and a warning as type 2.
    EXPECT_EQ(saved.logInfoList[0].type, 3);
    EXPECT_EQ(saved.logInfoList[1].type, 2);
    EXPECT_EQ(saved.logInfoList[0].dateTime, "2021-03-14T22:05:09+03:00");
  }
}

TEST(TesterTest, ClosingTheWindowSavesTheLogAsAPauseDoes) {
  test::TempDir dir;
  RecordingMailer mailer;
  {
    AppRun run(dir.path(), &mailer);
    run.rt.LoadScreen(0);
    Log("the last line before the close");
  }  // the window closed: the tree is torn down
  // A new Files on the same folder reads what is on disk, as the run and its own Files are gone.
  Files files(dir.path());
  auto text = files.ReadText("data/savelog.txt");
  ASSERT_TRUE(text.has_value()) << "nothing saved at the close";
  EXPECT_NE(text->find("the last line before the close"), std::string::npos);
}

TEST(TesterTest, MailsThePreviousRunsLogAtTheNextStart) {
  test::TempDir dir;
  RecordingMailer mailer;
  {
    AppRun first(dir.path(), &mailer);
    first.rt.LoadScreen(0);
    Log("first run line");
    first.rt.SetPause(true);
  }
  EXPECT_TRUE(mailer.sent.empty());  // nothing was saved before the first run

  AppRun second(dir.path(), &mailer);
  LogCapture log;
  second.rt.LoadScreen(0);
  second.rt.RunFrame();
  EXPECT_TRUE(mailer.sent.empty()) << "the first frame waited for the mail";
  second.TakeMail();
  ASSERT_EQ(mailer.sent.size(), 1u);
  const MailMessage& m = mailer.sent[0];
  EXPECT_EQ(m.from, "app@example.org");
  EXPECT_EQ(m.to, "logs@example.org");
  EXPECT_EQ(m.subject, "Log: 2021-03-14T22:05:09+03:00");
  EXPECT_NE(m.body.find("first run line"), std::string::npos);
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].fileName, "savelog.txt");
  // The log travels twice, as the text of the mail and as the attached file, byte for byte the
  // same.
  EXPECT_EQ(std::string(m.attachments[0].data.begin(), m.attachments[0].data.end()), m.body);
  EXPECT_TRUE(log.Contains("Found log to send!"));
  EXPECT_FALSE(second.SavedText().has_value());
  EXPECT_EQ(second.rt.FindElement("MailSendText")->text->text, " MailSend - true");
  // This run's log starts afresh, and the log mailer outlives a screen change.
  second.rt.LoadScreen(1);
  // The reader screen makes no log mailer of its own, so the instance found below is the one made
  // by the library.
  second.rt.RunFrame();
  Log("second run line");
  ASSERT_NE(Tester::Instance(), nullptr);
  auto captured = Tester::Instance()->Captured().logInfoList;
  ASSERT_FALSE(captured.empty());
  EXPECT_EQ(captured.back().condition, "second run line");
  for (const auto& entry : captured) EXPECT_NE(entry.condition, "first run line");
  // Back at the library, the layout's new copy gives way to the live one: one capture, no new mail.
  second.rt.LoadScreen(0);
  Log("once");
  int seen = 0;
  // Each match adds 1. Two live captures would have recorded the line twice.
  for (const auto& entry : Tester::Instance()->Captured().logInfoList) seen += entry.condition == "once";
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(mailer.sent.size(), 1u);
}

TEST(TesterTest, AnUnsentLogIsKeptForTheNextStartAndTheSecretStaysOut) {
  test::TempDir dir;
  RecordingMailer mailer;
  {
    AppRun first(dir.path(), &mailer);
    first.rt.LoadScreen(0);
    Log("precious line");
    first.rt.SetPause(true);
  }
  // The server echoes the password in its refusal: it must not reach the log.
  mailer.answer = {false, "535 authentication failed for hunter2-secret"};
  {
    AppRun second(dir.path(), &mailer);
    LogCapture log;
    second.Start();
    // The refused mail was handed over once and not tried again within this run.
    EXPECT_EQ(mailer.sent.size(), 1u);
    EXPECT_TRUE(log.Contains("Log mail not sent"));
    for (const auto& line : log.Lines()) EXPECT_EQ(line.find("hunter2-secret"), std::string::npos) << line;
    EXPECT_EQ(second.rt.FindElement("MailSendText")->text->text, "");
    // Writes the previous run's entries along with this run's, so the old line has to be in the
    // file for the third run to mail.
    second.rt.SetPause(true);
    auto saved = second.SavedText();
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("precious line"), std::string::npos);
    EXPECT_EQ(saved->find("hunter2-secret"), std::string::npos);
  }
  mailer.answer = {true, ""};
  AppRun third(dir.path(), &mailer);
  third.Start();
  // One refused message from the second run and one accepted from the third, so index 1 is the
  // repeat.
  ASSERT_EQ(mailer.sent.size(), 2u);
  EXPECT_NE(mailer.sent[1].body.find("precious line"), std::string::npos);
  EXPECT_FALSE(third.SavedText().has_value());
}

TEST(TesterTest, NothingSavedOrAnEmptyLogSendsNothing) {
  test::TempDir dir;
  RecordingMailer mailer;
  Files files(dir.path());
  // The file exists and parses but lists no entries, which counts as nothing to send.
  files.WriteText("data/savelog.txt", R"({"logInfoList":[]})");
  AppRun run(dir.path(), &mailer);
  run.Start();
  EXPECT_TRUE(mailer.sent.empty());
}

// A pause while the mail is out saves the previous run's entries with this run's, so neither is
// lost whatever the mail's fate; a mail that went leaves this run's alone on disk.
TEST(TesterTest, ASaveWhileTheMailIsOutKeepsThePreviousLogUntilItHasGone) {
  for (bool sent : {true, false}) {
    SCOPED_TRACE(sent ? "sent" : "refused");
    test::TempDir dir;
    Files(dir.path())
        .WriteText("data/savelog.txt",
                   ToJsonText(LogInfo{{{"previous run", "", 3, "2021-03-14T22:05:09+03:00"}}}, true));
    GatedMailer mailer;
    mailer.answer = {sent, sent ? "" : "451 try later"};
    AppRun run(dir.path(), &mailer);
    // Start is not used here: it would wait in TakeMail for a mail that the closed gate holds
    // back.
    run.rt.LoadScreen(0);
    run.rt.RunFrames(3);
    // Makes sure the mail is really out before the pause, so the save falls in the window under
    // test.
    mailer.WaitUntilEntered();
    Log("this run");
    run.rt.SetPause(true);
    auto during = run.SavedText();
    ASSERT_TRUE(during);
    EXPECT_NE(during->find("previous run"), std::string::npos);
    EXPECT_NE(during->find("this run"), std::string::npos);

    // The gate opens only after the file was read, and before TakeMail, which would otherwise run
    // out of rounds.
    mailer.Open();
    run.TakeMail();
    auto after = run.SavedText();
    ASSERT_TRUE(after) << "this run's saved entries were deleted with the mailed ones";
    // With the mail sent the old entries must be gone, and with it refused they must still be
    // there, so their presence is the opposite of sent.
    EXPECT_EQ(after->find("previous run") != std::string::npos, !sent);
    EXPECT_NE(after->find("this run"), std::string::npos);
  }
}

}  // namespace
}  // namespace fw
