/*
 * Shows notifications by starting an external program, and writes them to the log when that
 * program is not found or spawning it reports an error. A send checks the channel, stores the
 * entry and starts a routine that waits for the fire time, then finds the entry by id, marks it
 * delivered and shows it. Each process started leaves its pid in children_ until waitpid collects
 * it, which is tried before every show and done blocking at destruction. Channels must therefore
 * be registered before anything is sent on them.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/log.h"
#include "platform/notifications.h"
#include "platform/runtime.h"

extern char** environ;

namespace fw {

namespace {

// The program's full path when `name` is found on the PATH (names with a slash are taken as
// they are).
std::string FindOnPath(const std::string& name) {
  if (name.empty()) return {};
  std::error_code ec;
  if (name.find('/') != std::string::npos)
    return std::filesystem::exists(name, ec) && access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string all(path);
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      // Directories usually carry the execute bit too, so access() alone would accept a folder of
      // that name.
      if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec))
        return candidate.string();
    }
    start = end + 1;
  }
  return {};
}
}  // namespace

NotificationService::~NotificationService() {
  // The pointer is cleared only while it still names this service, so one registered later stays
  // in place.
  if (Runtime::HasCurrent() && Runtime::Current().services.notifications == this)
    Runtime::Current().services.notifications = nullptr;
}

DesktopNotifications::DesktopNotifications(Device& device, std::string program)
    : device_(device), programPath_(FindOnPath(program)) {}

DesktopNotifications::~DesktopNotifications() { Reap(true); }

void DesktopNotifications::RegisterNotificationChannel(const NotificationChannel& channel) {
  for (auto& c : channels_)
    if (c.Id == channel.Id) {
      c = channel;
      return;
    }
  channels_.push_back(channel);
}

int DesktopNotifications::SendNotification(const Notification& notification, const std::string& channelId) {
  bool known = std::any_of(channels_.begin(), channels_.end(), [&](const auto& c) { return c.Id == channelId; });
  if (!known) {
    LogWarning("Notification channel not registered: " + channelId);
    return 0;
  }
  int id = nextId_++;
  scheduled_.push_back({id, channelId, notification, false});
  // A fire time already past gives a negative delay: 1000 against a clock of 1060 is -60, which
  // becomes 0 below.
  double delay = static_cast<double>(notification.FireTime.unixSeconds - device_.Now().unixSeconds);
  StartRoutine(Deliver(id, std::max(0.0, delay)));
  return id;
}

Routine DesktopNotifications::Deliver(int id, double delaySeconds) {
  co_await WaitSeconds(delaySeconds);
  // Looked up by id after the wait, since sends made meanwhile may have moved the entries in the
  // vector.
  for (auto& entry : scheduled_)
    if (entry.id == id && !entry.delivered) {
      entry.delivered = true;
      Show(entry);
    }
}

void DesktopNotifications::Show(const Scheduled& entry) {
  Reap(false);
  const Notification& n = entry.notification;
  if (programPath_.empty()) {
    Log("Notification: " + n.Title + " - " + n.Text);
    return;
  }
  // Arguments go to the program as they are: no shell sees the texts. "--" keeps a title that
  // starts with a dash from being read as an option.
  std::string appName = "--app-name=Fablewick";
  std::vector<std::string> args{programPath_, appName, "--", n.Title, n.Text};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change until the spawn has
  // returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, programPath_.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
    children_.push_back(pid);
  else
    Log("Notification: " + n.Title + " - " + n.Text);
}

void DesktopNotifications::Reap(bool block) {
  std::erase_if(children_, [block](pid_t pid) {
    int status = 0;
    // With WNOHANG, 0 means the child still runs, so its pid is kept; a collected child or an
    // error drops it.
    return waitpid(pid, &status, block ? 0 : WNOHANG) != 0;
  });
}

}  // namespace fw
