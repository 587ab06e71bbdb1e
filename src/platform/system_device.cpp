/*
 * Answers the program's questions about the desktop it runs on, from a lasting identifier and
 * network state to links and the clipboard. The constructor reads the settings once, so later
 * changes to them are not seen here, while the identifier is loaded or made at the first DeviceId
 * call and then cached. Link openers run as child processes whose pids gather in openers_. OpenUrl
 * and the destructor collect the ones that have exited without waiting, and WaitForOpeners blocks
 * for the rest.
 */
#include "platform/system_device.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/settings.h"

extern char** environ;

namespace fw {

namespace {

constexpr const char* kDeviceIdFile = "device_id";

std::string NewUuid() {
  std::random_device source;
  unsigned char bytes[16];
  for (int i = 0; i < 16; i += 4) {
    uint32_t word = source();
    std::memcpy(bytes + i, &word, 4);
  }
  // Keeps the low four bits and forces the high four to 4: 0xab becomes 0x4b, so the third group
  // of the text starts with 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  // Keeps six bits and sets the top two to binary 10: 0xff becomes 0xbf, so the fourth group
  // starts with 8, 9, a or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before these bytes give groups of 8-4-4-4-12 digits, 36 characters in all, the shape
    // IsUuid accepts.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0f];
  }
  return out;
}

// Host part of "scheme://host[:port]/...".
std::string HostOf(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  // An IPv6 host has colons of its own, so it must leave here before the port is cut at the first
  // colon: "[::1]:80" gives "::1".
  if (!host.empty() && host[0] == '[') return host.substr(1, host.find(']') - 1);
  if (auto colon = host.find(':'); colon != std::string::npos) host.erase(colon);
  return host;
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool NonLoopbackInterfaceUp() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* at = list; at && !up; at = at->ifa_next) {
    // getifaddrs may list an interface without an address, and reading its family would then
    // follow a null pointer.
    if (!at->ifa_addr) continue;
    int family = at->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    unsigned flags = at->ifa_flags;
    up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  ::freeifaddrs(list);
  return up;
}

bool AllowedLink(const std::string& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  bool scheme = lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
  bool printable = std::all_of(url.begin(), url.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
  return scheme && printable;
}

}  // namespace

LocalTime LocalTimeOf(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  LocalTime out;
  // tm counts years from 1900 and months from 0: 124 and 0 mean January 2024.
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  out.utcOffsetSeconds = static_cast<int>(local.tm_gmtoff);
  out.unixSeconds = unixSeconds;
  return out;
}

SystemDevice::SystemDevice(const Files& files, const Settings& settings)
    : files_(files),
      reachability_(settings.Get(Settings::kReachability, "auto")),
      loopbackServer_(IsLoopbackHost(HostOf(settings.Get(Settings::kServerUrl)))),
      screenWidth_(settings.GetInt(Settings::kScreenWidth, 1080)),
      screenHeight_(settings.GetInt(Settings::kScreenHeight, 1920)),
      opener_(settings.Get(Settings::kUrlOpener, "xdg-open")),
      random_(std::random_device{}()) {
  // One bad value replaces both, so width and height stay a matching pair: 0x1200 becomes
  // 1080x1920.
  if (screenWidth_ <= 0 || screenHeight_ <= 0) {
    LogWarning("Device: screen size setting out of range, using 1080x1920");
    screenWidth_ = 1080;
    screenHeight_ = 1920;
  }
}

// Does not block, so an opener that is still running cannot hold up the shutdown.
SystemDevice::~SystemDevice() { ReapOpeners(false); }

bool SystemDevice::IsUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Dash places must hold '-' and the others a hex digit of either case; the version and variant
    // digits are not checked.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string SystemDevice::DeviceId() {
  if (!deviceId_.empty()) return deviceId_;
  if (auto stored = files_.ReadText(kDeviceIdFile)) {
    std::string id = *stored;
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
    if (IsUuid(id)) return deviceId_ = id;
    LogWarning("Device: stored identifier is damaged, making a new one");
  }
  deviceId_ = NewUuid();
  // The line feed written here is trimmed again on reading. If the write fails, the cached
  // identifier still serves for this run.
  if (!files_.WriteText(kDeviceIdFile, deviceId_ + "\n"))
    LogError("Device: cannot keep the identifier; it will change at the next start");
  return deviceId_;
}

Reachability SystemDevice::NetworkReachability() {
  if (reachability_ == "always") return Reachability::ViaLocalAreaNetwork;
  if (reachability_ == "never") return Reachability::NotReachable;
  // Reached for any setting other than "always" or "never". A loopback server skips the scan of
  // the interfaces.
  if (loopbackServer_ || NonLoopbackInterfaceUp()) return Reachability::ViaLocalAreaNetwork;
  return Reachability::NotReachable;
}

LocalTime SystemDevice::Now() { return LocalTimeOf(static_cast<int64_t>(std::time(nullptr))); }

float SystemDevice::RandomRange(float minInclusive, float maxInclusive) {
  // Written as a negation so that a NaN bound also returns here, since comparisons with NaN are
  // false.
  if (!(maxInclusive > minInclusive)) return minInclusive;
  // The distribution leaves out its upper bound, so the bound moves up one float step to let
  // maxInclusive be drawn; the min below caps the result.
  std::uniform_real_distribution<float> d(minInclusive, std::nextafter(maxInclusive, INFINITY));
  return std::min(d(random_), maxInclusive);
}

int SystemDevice::RandomRange(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  // This distribution includes both ends, hence the minus 1: (0, 3) draws 0, 1 or 2.
  std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
  return d(random_);
}

void SystemDevice::OpenUrl(const std::string& url) {
  // Collects openers that have exited since the last link, so they do not pile up as zombies.
  ReapOpeners(false);
  if (!AllowedLink(url)) {
    LogWarning("Device: refused to open link " + url);
    return;
  }
  pid_t pid = 0;
#ifdef __EMSCRIPTEN__
  int rc = ENOSYS;  // a page starts no programs (its own device opens links)
#else
  // The link is one argument of the opener: no shell ever sees it.
  std::vector<char*> argv{opener_.data(), const_cast<char*>(url.c_str()), nullptr};
  // posix_spawnp returns the error number instead of setting errno, which is why rc itself goes to
  // strerror.
  int rc = ::posix_spawnp(&pid, opener_.c_str(), nullptr, nullptr, argv.data(), environ);
#endif
  if (rc != 0) {
    LogError("Device: cannot start " + opener_ + ": " + std::strerror(rc));
    return;
  }
  openers_.push_back(pid);
}

void SystemDevice::ReapOpeners(bool block) {
  std::erase_if(openers_, [block](pid_t pid) {
    int status = 0;
    pid_t r;
    // A signal can interrupt waitpid before it has an answer; without the retry a live child would
    // be dropped from the list.
    do {
      r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Zero comes only with WNOHANG, for a child still running, and keeps its pid for a later pass.
    return r != 0;  // exited, or not ours any more
  });
}

void SystemDevice::WaitForOpeners() { ReapOpeners(true); }

std::string SystemDevice::Clipboard() {
  if (desktopClipboard_)
    if (auto text = desktopClipboard_->Text()) return *text;
  return clipboard_;
}

void SystemDevice::SetClipboard(const std::string& text) {
  clipboard_ = text;  // kept as well: read back should the desktop refuse
  if (desktopClipboard_ && !desktopClipboard_->SetText(text)) LogWarning("Clipboard: the desktop refused the text");
}

void SystemDevice::ShowToast(const std::string& message) {
  lastToast_ = message;
  Log("Toast: " + message);
}

}  // namespace fw
