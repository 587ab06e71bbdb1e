#pragma once
// The Device of a browser page: the data folder's identifier and clock as on the desktop, and the
// page's own facilities for the rest.
//
// - Reachability: the browser's navigator.onLine (the "reachability" setting still forces it).
// - Platform: "Android" or "IPhonePlayer" on those phones (the story's store and rate-us links
//   follow it), else "WebGLPlayer".
// - Clipboard: navigator.clipboard for writing; reading needs the reader's permission, so the
//   last text written here is what is read.
// - OpenUrl: http, https and mailto links only, in a new tab (window.open, no opener).
#include <string>

#include "platform/system_device.h"

namespace fw {

class WebDevice : public SystemDevice {
 public:
  WebDevice(const Files& files, const Settings& settings);

  Reachability NetworkReachability() override;
  std::string Platform() override;
  std::string Clipboard() override { return clipboard_; }
  void SetClipboard(const std::string& text) override;
  void OpenUrl(const std::string& url) override;

 private:
  std::string forced_;
  std::string clipboard_;
};

// Whether a link may be opened: http, https or mailto, without control characters.
bool OpenableLink(const std::string& url);

}  // namespace fw
