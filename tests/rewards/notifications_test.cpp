/*
 * Drives desktop notifications through a button click and simulated time, once writing to the log
 * and once through an external program. The device derives its wall clock from the runtime's
 * manual clock, so running frames also brings scheduled notifications due without real waiting. A
 * second test sends to a channel that was not registered and expects a zero id and an empty
 * schedule.
 */
#include "platform/notifications.h"

#include <gtest/gtest.h>

#include "rewards/push_notification.h"
#include "rewards/rewards_fixture.h"
#include "rewards/rewards_layout.h"

namespace fw {
namespace {

TEST(PushNotificationTest, RegistersTheChannelAndSchedulesFiveSecondsAhead) {
  struct Case {
    const char* program;  // "" writes to the log; "true" stands in for the desktop's program
    bool logged;
  };
  const Case cases[] = {{"", true}, {"true", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Runtime rt{RuntimeOptions{ClockMode::Manual, 0.1}};
    test::ManualClockDevice device;
    rt.services.device = &device;
    DesktopNotifications notes(device, c.program);
    EXPECT_EQ(notes.HasProgram(), !c.logged);
    rt.services.notifications = &notes;
    Element& button = rt.ScreenRoot().AddChild("SendButton");
    AddPushNotification(rt.ScreenRoot(), &button);
    ASSERT_EQ(notes.channels().size(), 1u);
    EXPECT_EQ(notes.channels()[0].Id, "TestId");
    EXPECT_EQ(notes.channels()[0].Name, "TestName");
    EXPECT_EQ(notes.channels()[0].Description, "TestDescription");
    EXPECT_EQ(notes.channels()[0].Importance, 4);

    LogCapture log;
    button.button->Click();
    rt.RunSeconds(2);
    button.button->Click();  // a second one within 5 s is scheduled as well
    ASSERT_EQ(notes.scheduled().size(), 2u);
    const Notification& n = notes.scheduled()[0].notification;
    EXPECT_EQ(n.Title, "Title");
    EXPECT_EQ(n.Text, "Test Text");
    EXPECT_EQ(notes.scheduled()[0].channelId, "TestId");
    EXPECT_EQ(n.FireTime.unixSeconds, device.start + 5);
    // The clock has moved 2 s since the first click, so that is taken off before adding 5: start
    // second 9 reads 11 now, giving 14.
    EXPECT_EQ(n.FireTime.second, (device.Now().second + 60 - 2 + 5) % 60);
    // Clicks at 0 s and 2 s fall due at 5 s and 7 s; the checks below run at about 4.9, 5.1 and
    // 7.2 s.
    rt.RunSeconds(2.9);
    EXPECT_FALSE(notes.scheduled()[0].delivered);
    rt.RunSeconds(0.2);
    EXPECT_TRUE(notes.scheduled()[0].delivered);
    EXPECT_FALSE(notes.scheduled()[1].delivered);
    rt.RunSeconds(2.1);
    EXPECT_TRUE(notes.scheduled()[1].delivered);
    EXPECT_EQ(log.Contains("Notification: Title - Test Text"), c.logged);
  }
}

TEST(PushNotificationTest, UnknownChannelIsRefused) {
  Runtime rt;
  test::ManualClockDevice device;
  DesktopNotifications notes(device, "");
  LogCapture log;
  EXPECT_EQ(notes.SendNotification({"Title", "Text", device.Now()}, "Other"), 0);
  EXPECT_TRUE(log.Contains("Notification channel not registered: Other"));
  EXPECT_TRUE(notes.scheduled().empty());
}

}  // namespace
}  // namespace fw
