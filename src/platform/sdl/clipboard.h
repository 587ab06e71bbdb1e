#pragma once
// The desktop's clipboard through SDL; usable once SDL's video is up (a window is open).
#include "platform/device.h"

namespace fw {

class SdlClipboard : public DesktopClipboard {
 public:
  bool SetText(const std::string& text) override;
  std::optional<std::string> Text() override;
};

}  // namespace fw
