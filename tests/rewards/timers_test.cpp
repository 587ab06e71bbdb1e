#include <gtest/gtest.h>

#include "rewards/rewards_fixture.h"
#include "support/tls_fixture.h"

namespace fw {
namespace {

using test::RewardsWorld;

constexpr int64_t kStart = 1615748709;  // local 2021-03-14 22:05:09

std::string SaveRecord(int64_t unix, double timer) {
  test::ManualClockDevice clock;
  clock.start = unix;
  LocalTime t = clock.Now();
  return ToJsonText(TimerSaveTime::At(t, timer));
}

TEST(WallClockTest, SpansShowAsHoursMinutesSeconds) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {{5400, "01:30:00"}, {600, "00:10:00"},   {59.9, "00:00:59"},
                        {0, "00:00:00"},    {90000, "01:00:00"}, {-5, "00:00:-05"}};
  for (const Case& c : cases) EXPECT_EQ(FormatSpan(c.seconds), c.text) << c.seconds;
}

TEST(WallClockTest, SavedMomentKeepsItsKeysAndRejectsNonDates) {
  TimerSaveTime t{2021, 3, 14, 22, 5, 9, 1234.5};
  EXPECT_EQ(ToJsonText(t), R"({"Year":2021,"Month":3,"Day":14,"Hour":22,"Minute":5,"Second":9,"timer":1234.5})");
  EXPECT_TRUE(t.IsValidDate());
  EXPECT_FALSE(TimerSaveTime{}.IsValidDate());
  EXPECT_FALSE((TimerSaveTime{2021, 2, 30, 0, 0, 0, 0}.IsValidDate()));
  // Across a month end, local readings subtract to the time between them.
  EXPECT_EQ(LocalSeconds(2021, 3, 1, 0, 0, 10) - LocalSeconds(2021, 2, 28, 23, 59, 50), 20);
}

TEST(AdsTimerTest, FirstLaunchLeavesTheButtonAvailable) {
  test::TempDir dir;
  RewardsWorld w(dir.path(), kStart);
  w.Open();
  w.rt.RunFrame();
  EXPECT_TRUE(w.Find("AdsButton").button->interactable);
  EXPECT_TRUE(w.Find("AdsTimerDone").activeSelf());
  EXPECT_FALSE(w.Find("AdsTimerObj").activeSelf());
}

TEST(AdsTimerTest, CooldownCountsDownAcrossARestart) {
  test::TempDir dir;
  {
    RewardsWorld w(dir.path(), kStart);
    w.Open();
    w.adsTimer->StartTimer();
    w.rt.RunFrame();
    EXPECT_EQ(w.Find("AdsTimerText").text->text, "01:30:00");
    EXPECT_FALSE(w.Find("AdsButton").button->interactable);
    EXPECT_TRUE(w.Find("AdsTimerObj").activeSelf());
    w.rt.RunSeconds(50 * 60);  // 40 minutes left when the app closes
    EXPECT_EQ(w.Find("AdsTimerText").text->text, "00:40:00");
  }
  RewardsWorld w(dir.path(), kStart + 50 * 60);
  auto stored = FromJsonText<TimerSaveTime>(w.prefs.GetString("SaveTime"));
  EXPECT_EQ(stored.timer, 2400);
  EXPECT_EQ(stored.Hour, 22);
  EXPECT_EQ(stored.Minute, 55);

  struct Case {
    int offlineMinutes;
    bool available;
    const char* shown;
  };
  const Case cases[] = {{30, false, "00:10:00"}, {100, true, "00:00:00"}, {40, true, "00:00:00"}};
  for (const Case& c : cases) {
    RewardsWorld again(dir.path(), kStart + 50 * 60 + c.offlineMinutes * 60);
    again.prefs.SetString("SaveTime", SaveRecord(kStart + 50 * 60, 2400));
    LogCapture log;
    again.Open();
    again.rt.RunFrames(2);
    EXPECT_EQ(again.Find("AdsButton").button->interactable, c.available) << c.offlineMinutes;
    EXPECT_EQ(again.Find("AdsTimerText").text->text, c.shown) << c.offlineMinutes;
    EXPECT_TRUE(log.Contains("Time Offline: ")) << c.offlineMinutes;
  }
}

TEST(AdsTimerTest, CooldownEndsAfterNinetyMinutes) {
  test::TempDir dir;
  RewardsWorld w(dir.path(), kStart);
  w.Open();
  w.adsTimer->StartTimer();
  w.rt.RunSeconds(5399);
  EXPECT_FALSE(w.Find("AdsButton").button->interactable);
  EXPECT_EQ(w.Find("AdsTimerText").text->text, "00:00:01");
  w.rt.RunSeconds(1.1);
  EXPECT_TRUE(w.Find("AdsButton").button->interactable);
  EXPECT_EQ(w.adsTimer->Time(), 0);
}

// --- free-star refill ---------------------------------------------------------------------

struct StarWorld {
  StarWorld(const std::string& dir, int64_t wallStart, int stars, const std::string& savedRecord = "")
      : w(dir, wallStart, stars) {
    if (!savedRecord.empty()) w.prefs.SetString("SaveStarTime", savedRecord);
    w.Open();
    w.variables().points = stars;  // the player data has arrived
  }
  std::size_t Grants() const { return w.http.Count("/api/addpoint/?count=1"); }
  RewardsWorld w;
};

TEST(StarTimerTest, LongAbsenceWithNoStarsAsksForTwoAtTwoSeconds) {
  test::TempDir dir;
  StarWorld s(dir.path(), kStart + 4 * 3600, 0, SaveRecord(kStart, 0));
  s.w.SetStars(2);  // the server's balance once both are granted
  LogCapture log;
  s.w.rt.RunSeconds(1.9);
  EXPECT_EQ(s.Grants(), 0u);
  s.w.rt.RunSeconds(0.2);
  s.w.rt.RunSeconds(0.5);  // the outbox sends one report at a time
  EXPECT_EQ(s.Grants(), 2u);
  EXPECT_TRUE(log.Contains("Time Offline star: 04:00:0"));
  // Once the balance of 2 is counted in, the switch check stops the refill.
  s.w.rt.RunSeconds(3);
  EXPECT_FALSE(s.w.starTimer->isStartTimer);
  EXPECT_FALSE(s.w.Find("StarTimerObj").activeSelf());
  EXPECT_EQ(s.Grants(), 2u);
}

TEST(StarTimerTest, OverrunCountdownGrantsAtOnceAndCarriesTheOverrun) {
  test::TempDir dir;
  // One star, closed for two hours with twenty minutes left.
  StarWorld s(dir.path(), kStart + 2 * 3600, 1, SaveRecord(kStart, 1200));
  s.w.http.On("/api/addpoint/", test::Answer(R"({"points":0})"));  // nothing credited yet
  s.w.rt.RunSeconds(2.05);
  EXPECT_EQ(s.Grants(), 1u);
  EXPECT_NEAR(s.w.starTimer->leftTime, -6002, 1);  // measured 2 s after the start
  // One second later the player still holds 1 star: the next countdown is overrun as well.
  s.w.rt.RunSeconds(1.1);
  s.w.rt.RunSeconds(0.2);
  EXPECT_EQ(s.Grants(), 2u);
  EXPECT_NEAR(s.w.starTimer->leftTime, -603, 2);
}

TEST(StarTimerTest, TwoStarsAtStartRunNoCountdown) {
  test::TempDir dir;
  StarWorld s(dir.path(), kStart + 600, 2, SaveRecord(kStart, 0));
  s.w.rt.RunSeconds(3);
  EXPECT_FALSE(s.w.starTimer->isStartTimer);
  EXPECT_FALSE(s.w.Find("StarTimerObj").activeSelf());
  EXPECT_EQ(s.Grants(), 0u);
  EXPECT_NEAR(s.w.starTimer->timerEnd - LocalSeconds(s.w.device.Now()), 5400 - 1, 1);
}

TEST(StarTimerTest, FallingBelowTwoStartsARefillThatSurvivesARestart) {
  test::TempDir dir;
  {
    StarWorld s(dir.path(), kStart, 2);
    s.w.rt.RunSeconds(3);
    EXPECT_FALSE(s.w.starTimer->isStartTimer);
    // A new balance of 1 from the server: counted in, then 1 s later the refill starts.
    s.w.SetStars(1);
    s.w.rt.FindObjectOfType<ParseJson>()->GetPlayerData();
    s.w.rt.RunSeconds(0.5);
    EXPECT_EQ(s.w.variables().points, 1);
    EXPECT_FALSE(s.w.starTimer->isStartTimer);
    s.w.rt.RunSeconds(3);
    EXPECT_TRUE(s.w.starTimer->isStartTimer);
    EXPECT_TRUE(s.w.Find("StarTimerObj").activeSelf());
    s.w.rt.RunSeconds(30 * 60);
    EXPECT_EQ(s.w.Find("StarTimerText").text->text.substr(0, 5), "00:59");
  }
  // Closed for 20 minutes: about 40 minutes remain, and the star comes when they are over.
  int64_t closedAt = kStart + 3 + 1 + 30 * 60;  // roughly when the first world ended
  StarWorld s(dir.path(), closedAt + 20 * 60, 1);
  auto stored = FromJsonText<TimerSaveTime>(s.w.prefs.GetString("SaveStarTime"));
  EXPECT_NEAR(stored.timer, 3600 - 5, 5);
  s.w.SetStars(2);
  s.w.rt.RunSeconds(2.1);
  EXPECT_TRUE(s.w.starTimer->isStartTimer);
  EXPECT_EQ(s.w.Find("StarTimerText").text->text.substr(0, 5), "00:39");
  s.w.rt.RunSeconds(39 * 60 + 30);
  EXPECT_EQ(s.Grants(), 0u);
  s.w.rt.RunSeconds(60);
  EXPECT_EQ(s.Grants(), 1u);
  s.w.rt.RunSeconds(4);  // the balance of 2 arrives and the switch check stops the refill
  EXPECT_FALSE(s.w.starTimer->isStartTimer);
  EXPECT_FALSE(s.w.Find("StarTimerObj").activeSelf());
  EXPECT_EQ(s.w.starTimer->leftTime, 0);
}

// The countdowns show the server's own periods from each player-data answer, never more than one
// period (a clock set back cannot stretch them).
TEST(RewardTimersTest, CountdownsFollowTheSecondsTheServerAnswers) {
  struct Case {
    int videoIn, starIn, stars;
    const char* videoShown;
    bool videoUsable;
    const char* starShown;
  };
  const Case cases[] = {
      {600, 1200, 0, "00:10:00", false, "00:20:00"},
      {0, 30, 1, "00:00:00", true, "00:00:30"},
      {20000, 99999, 1, "01:30:00", false, "01:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.videoShown);
    test::TempDir dir;
    RewardsWorld w(dir.path(), kStart);
    w.http.On("/api/getplayerdata/",
              test::Answer(R"({"data":{"lang":"ru","coins":10,"points":)" + std::to_string(c.stars) +
                           R"(,"dayInRow":0,"coinsAdded":0,)" + R"("coinsFree":0,"pointsFree":0,"videoIn":)" +
                           std::to_string(c.videoIn) + R"(,"starIn":)" + std::to_string(c.starIn) + "}}"));
    w.Open();
    w.adsTimer->StartTimer();  // a video just ended: 90 minutes unless the server says otherwise
    w.rt.services.http = &w.http;
    ParseJson* client = w.rt.FindObjectOfType<ParseJson>();
    ASSERT_NE(client, nullptr);
    client->GetPlayerData();
    w.rt.RunFrames(3);
    EXPECT_EQ(w.Find("AdsTimerText").text->text, c.videoShown);
    EXPECT_EQ(w.Find("AdsButton").button->interactable, c.videoUsable);
    EXPECT_EQ(w.Find("StarTimerText").text->text, c.starShown);
    EXPECT_TRUE(w.Find("StarTimerObj").activeSelf());
  }
}

}  // namespace
}  // namespace fw
