#pragma once
// Keyboard state as the frame loop sees it. The window (or a script) reports presses and
// releases; components ask during a frame. Key names are lower case: "q", "e", "escape",
// "return", "backspace", "space".
#include <set>
#include <string>

namespace fw {

class Keyboard {
 public:
  // False on a device without a keyboard (the reader may skip its shortcuts then).
  bool present = true;

  void Press(const std::string& key) {
    if (held_.insert(key).second) down_.insert(key);
  }
  void Release(const std::string& key) {
    if (held_.erase(key)) up_.insert(key);
  }
  // Held now.
  bool GetKey(const std::string& key) const { return held_.count(key) != 0; }
  // Went down since the previous frame ended.
  bool GetKeyDown(const std::string& key) const { return down_.count(key) != 0; }
  // Went up since the previous frame ended.
  bool GetKeyUp(const std::string& key) const { return up_.count(key) != 0; }

  // Takes a key's press for one reader: those asking later in the frame see no press.
  void Consume(const std::string& key) { down_.erase(key); }

  // Called by the runtime at the end of each frame.
  void EndFrame() {
    down_.clear();
    up_.clear();
  }

 private:
  std::set<std::string> held_, down_, up_;
};

}  // namespace fw
