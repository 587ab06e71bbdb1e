/*
 * Reads the environment variables a service manager such as systemd sets for the process, and
 * sends it messages. The functions share no state and read the environment anew on each call; a
 * variable that is unset or empty gives false or a zero interval.
 */
#include "service_notify.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fw::gs {

bool NotifyServiceManager(const std::string& message) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t length = std::strlen(path);
  // A name as long as sun_path is refused too, so a file path keeps a terminating zero from the
  // zeroed address.
  if (length >= sizeof address.sun_path || (path[0] != '/' && path[0] != '@')) return false;
  std::memcpy(address.sun_path, path, length);
  if (path[0] == '@') address.sun_path[0] = '\0';  // the abstract namespace
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Only the name's own bytes are counted: trailing zeros would become part of an abstract name.
  auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  bool sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), size) ==
              static_cast<ssize_t>(message.size());
  close(fd);
  return sent;
}

std::chrono::microseconds WatchdogInterval() {
  const char* usec = std::getenv("WATCHDOG_USEC");
  if (!usec || !*usec) return {};
  if (const char* pid = std::getenv("WATCHDOG_PID"); pid && *pid && std::atoll(pid) != getpid()) return {};
  long long value = std::atoll(usec);
  // "30000000" gives 15 seconds.
  return value > 0 ? std::chrono::microseconds(value / 2) : std::chrono::microseconds{};
}

bool StderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream || !*stream) return false;
  struct stat st {};
  if (fstat(STDERR_FILENO, &st) != 0) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  return device == st.st_dev && inode == st.st_ino;
}

}  // namespace fw::gs
