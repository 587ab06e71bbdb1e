#pragma once
// Local notifications: channels, and notifications scheduled for a wall-clock moment.
//
// DesktopNotifications delivers them through the desktop's notification program (notify-send,
// started with posix_spawnp, never through a shell) when it is on the PATH, else writes them to
// the log. The wait runs on the frame clock, so a closed program delivers nothing.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/routine.h"

namespace fw {

struct NotificationChannel {
  std::string Id;
  std::string Name;
  std::string Description;
  int Importance = 3;  // 4 = high
};

struct Notification {
  std::string Title;
  std::string Text;
  LocalTime FireTime;  // local wall clock; the wait is measured by its unixSeconds
};

// The service the screens use is Runtime::services.notifications (set by the program; nullptr:
// none).
class NotificationService {
 public:
  virtual ~NotificationService();  // leaves the current runtime's services if it is there
  virtual void RegisterNotificationChannel(const NotificationChannel& channel) = 0;
  // Schedules the notification on a registered channel; returns its id (0: refused, logged).
  virtual int SendNotification(const Notification& notification, const std::string& channelId) = 0;
};

class DesktopNotifications : public NotificationService, public Object {
 public:
  // `device` gives the wall clock that fire times are measured against. `program` "" writes
  // every notification to the log instead of starting a program.
  explicit DesktopNotifications(Device& device, std::string program = "notify-send");
  ~DesktopNotifications() override;

  void RegisterNotificationChannel(const NotificationChannel& channel) override;
  int SendNotification(const Notification& notification, const std::string& channelId) override;

  struct Scheduled {
    int id = 0;
    std::string channelId;
    Notification notification;
    bool delivered = false;
  };
  const std::vector<NotificationChannel>& channels() const { return channels_; }
  const std::vector<Scheduled>& scheduled() const { return scheduled_; }
  // Whether the notification program was found on the PATH.
  bool HasProgram() const { return !programPath_.empty(); }

 private:
  Routine Deliver(int id, double delaySeconds);
  void Show(const Scheduled& entry);
  void Reap(bool block);

  Device& device_;
  std::string programPath_;
  std::vector<NotificationChannel> channels_;
  std::vector<Scheduled> scheduled_;
  std::vector<pid_t> children_;
  int nextId_ = 1;
};

}  // namespace fw
