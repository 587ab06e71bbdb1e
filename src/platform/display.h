#pragma once
// The window as the screens may change it: full screen or not. The SDL window implements it; a
// headless window keeps its size.
namespace fw {

class Display {
 public:
  virtual ~Display() = default;
  virtual bool FullScreen() const = 0;
  virtual void SetFullScreen(bool on) = 0;
};

}  // namespace fw
