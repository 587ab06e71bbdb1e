/*
 * Registers one channel in Awake and, on request, hands the service a fixed test message with a
 * fire time shortly ahead. Both methods fetch the service anew and do without it when it is null.
 * Awake has to come first, as sending refers to the channel by its id.
 */
#include "rewards/push_notification.h"

#include <chrono>

#include "platform/log.h"
#include "platform/notifications.h"
#include "platform/runtime.h"
#include "rewards/wall_clock.h"

namespace fw {

namespace {
constexpr const char* kChannelId = "TestId";
}

void PushNotification::Awake() {
  NotificationService* service = Runtime::Current().services.notifications;
  if (!service) return;  // no notification service on this platform
  service->RegisterNotificationChannel({kChannelId, "TestName", "TestDescription", 4});
}

void PushNotification::SendNotification() {
  NotificationService* service = Runtime::Current().services.notifications;
  if (!service) {
    LogWarning("PushNotification: no notification service");
    return;
  }
  LocalTime now = WallNow();
  // The fire time keeps the local fields of now + 5 s; the service waits by unixSeconds.
  LocalTime fire = now;
  fire.unixSeconds += 5;
  double local = LocalSeconds(now) + 5;
  // Splitting into whole days and a rest carries the 5 s across midnight, month and year. At
  // 23:59:58 on 31 December the rest is 86398 + 5 - 86400 = 3 on the next day, giving 1 January,
  // 00:00:03.
  auto days = static_cast<int64_t>(local / 86400);
  auto rest = static_cast<int64_t>(local) - days * 86400;
  std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  fire.year = static_cast<int>(date.year());
  fire.month = static_cast<int>(static_cast<unsigned>(date.month()));
  fire.day = static_cast<int>(static_cast<unsigned>(date.day()));
  fire.hour = static_cast<int>(rest / 3600);
  fire.minute = static_cast<int>(rest / 60 % 60);
  fire.second = static_cast<int>(rest % 60);
  service->SendNotification({"Title", "Test Text", fire}, kChannelId);
}

}  // namespace fw
