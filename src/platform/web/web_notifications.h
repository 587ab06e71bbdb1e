#pragma once
// Local notifications in the browser: scheduled on the frame clock as on the desktop, shown with
// the Notification API while the page lives. The reader's permission is asked for on her next
// tap after the first notification is scheduled (browsers ask only on a gesture); refused or
// not yet given, the notification goes to the log.
#include <vector>

#include "platform/notifications.h"
#include "platform/runtime.h"

namespace fw {

class WebNotifications : public NotificationService, public Object {
 public:
  explicit WebNotifications(Device& device) : device_(device) {}

  void RegisterNotificationChannel(const NotificationChannel& channel) override;
  int SendNotification(const Notification& notification, const std::string& channelId) override;

 private:
  Routine Deliver(Notification notification, double delaySeconds);

  Device& device_;
  std::vector<NotificationChannel> channels_;
  int nextId_ = 1;
};

}  // namespace fw
