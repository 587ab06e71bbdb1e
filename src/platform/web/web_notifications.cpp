#include "platform/web/web_notifications.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/log.h"

// clang-format off
EM_JS(void, fw_page_want_notifications, (), { Module.fwWantNotifications = true; });
// clang-format on

// 1: shown; 0: no permission (the caller logs it). Phones show notifications only through the
// service worker; desktop browsers take them from the page too.
// clang-format off
EM_JS(int, fw_page_notify, (const char* title, const char* text), {
  if (typeof Notification === "undefined" || Notification.permission !== "granted") return 0;
  var t = UTF8ToString(title), options = {body: UTF8ToString(text), icon: "icon-192.png"};
  if (navigator.serviceWorker && navigator.serviceWorker.controller) {
    navigator.serviceWorker.ready.then(function(r) { return r.showNotification(t, options); })
      .catch(function(e) { console.warn("notification: " + e); });
    return 1;
  }
  try {
    new Notification(t, options);
    return 1;
  } catch (e) {
    return 0;
  }
});
// clang-format on

namespace fw {

void WebNotifications::RegisterNotificationChannel(const NotificationChannel& channel) {
  for (auto& c : channels_)
    if (c.Id == channel.Id) {
      c = channel;
      return;
    }
  channels_.push_back(channel);
}

int WebNotifications::SendNotification(const Notification& notification, const std::string& channelId) {
  bool known = std::any_of(channels_.begin(), channels_.end(), [&](const auto& c) { return c.Id == channelId; });
  if (!known) {
    LogWarning("Notification channel not registered: " + channelId);
    return 0;
  }
  fw_page_want_notifications();
  double delay = static_cast<double>(notification.FireTime.unixSeconds - device_.Now().unixSeconds);
  StartRoutine(Deliver(notification, std::max(0.0, delay)));
  return nextId_++;
}

Routine WebNotifications::Deliver(Notification notification, double delaySeconds) {
  co_await WaitSeconds(delaySeconds);
  if (!fw_page_notify(notification.Title.c_str(), notification.Text.c_str()))
    Log("Notification: " + notification.Title + " - " + notification.Text);
}

}  // namespace fw
