#pragma once
// The service manager's notification protocol (sd_notify) without libsystemd: one datagram per
// message to the socket NOTIFY_SOCKET names. Without that variable every call does nothing.
#include <chrono>
#include <string>

namespace fw::gs {

// Sends "READY=1", "STOPPING=1", "WATCHDOG=1", "STATUS=..."; false when there is no socket or
// the send failed.
bool NotifyServiceManager(const std::string& message);

// How often the watchdog wants WATCHDOG=1 (half its WATCHDOG_USEC); zero when it is off or meant
// for another process (WATCHDOG_PID).
std::chrono::microseconds WatchdogInterval();

// Whether standard error is journald's stream (JOURNAL_STREAM names its device and inode).
bool StderrIsJournal();

}  // namespace fw::gs
