/*
 * Overrides the parts of the desktop device for which a page must ask the browser: online state,
 * platform name, clipboard and links. Small JavaScript functions do the asking and the methods
 * pass them C strings or translate their number codes. What is not overridden, such as the
 * identifier, the clock and the random numbers, still runs in SystemDevice.
 */
#include "platform/web/web_device.h"

#include <emscripten.h>

#include <algorithm>
#include <cctype>

#include "platform/log.h"
#include "platform/settings.h"

// clang-format off
EM_JS(int, fw_page_online, (), { return (typeof navigator === "undefined" || navigator.onLine !== false) ? 1 : 0; });
// clang-format on

// clang-format off
EM_JS(int, fw_page_phone, (), {
  var ua = typeof navigator === "undefined" ? "" : navigator.userAgent;
  if (ua.indexOf("Android") >= 0) return 1;
  if (ua.indexOf("iPhone") >= 0 || ua.indexOf("iPad") >= 0 || ua.indexOf("iPod") >= 0) return 2;
  return 0;
});
// clang-format on

// clang-format off
EM_JS(void, fw_page_copy, (const char* text), {
  var s = UTF8ToString(text);
  if (navigator.clipboard && navigator.clipboard.writeText)
    navigator.clipboard.writeText(s).catch(function(e) { console.warn("clipboard: " + e); });
});
// clang-format on

// clang-format off
EM_JS(void, fw_page_open, (const char* url), { window.open(UTF8ToString(url), "_blank", "noopener"); });
// clang-format on

namespace fw {

bool OpenableLink(const std::string& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  bool scheme = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
  // The lambda takes unsigned char, so UTF-8 bytes from 0x80 up pass, while a single control
  // character refuses the whole link.
  bool clean = std::none_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  return scheme && clean;
}

// The base class keeps its copy of this setting private, so it is read again for the override
// below.
WebDevice::WebDevice(const Files& files, const Settings& settings)
    : SystemDevice(files, settings), forced_(settings.Get(Settings::kReachability, "auto")) {}

Reachability WebDevice::NetworkReachability() {
  if (forced_ == "always") return Reachability::ViaLocalAreaNetwork;
  if (forced_ == "never") return Reachability::NotReachable;
  return fw_page_online() ? Reachability::ViaLocalAreaNetwork : Reachability::NotReachable;
}

std::string WebDevice::Platform() {
  switch (fw_page_phone()) {
    case 1:
      return "Android";
    case 2:
      return "IPhonePlayer";
    default:
      return "WebGLPlayer";
  }
}

void WebDevice::SetClipboard(const std::string& text) {
  // Kept before the page is asked: the browser's write finishes later and may be refused, and
  // Clipboard reads this copy.
  clipboard_ = text;
  fw_page_copy(text.c_str());
}

void WebDevice::OpenUrl(const std::string& url) {
  if (!OpenableLink(url)) {
    LogWarning("OpenUrl: refused " + url);
    return;
  }
  fw_page_open(url.c_str());
}

}  // namespace fw
