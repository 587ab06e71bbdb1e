#pragma once
// The error panel's wording: failures arrive as the technical message that names the request
// ("Error TokenRequest\nisNetworkError:True\n Server: ..."); the panel says in Russian what
// happened and what to do, and keeps the message, cleaned and cut short, under "Подробнее".
//
// Elements (children of the panel's window): "Title", "Summary", "Message" (the detail, hidden
// until "ErrorDetailsToggle" is pressed); the window grows to show the detail.
#include <string>

#include "platform/element.h"

namespace fw {

class ErrorPanel : public Component {
 public:
  struct Wording {
    std::string title;
    std::string text;
  };
  // At most this much of a message is shown, in whole letters and lines.
  static constexpr std::size_t kDetailLetters = 320;
  static constexpr int kDetailLines = 7;

  Element* window = nullptr;
  Element* title = nullptr;
  Element* summary = nullptr;
  Element* details = nullptr;  // the loading screen's messageErrorReward
  Element* toggle = nullptr;
  Element* divider = nullptr;
  Element* button = nullptr;  // the way out

  // Words the failure, puts the message into the detail and closes the detail.
  void Show(const std::string& message);
  void ToggleDetails();
  bool DetailsOpen() const { return detailsOpen_; }

  // What the player reads for a failure message.
  static Wording WordingFor(const std::string& message);
  // The message as the detail shows it: markup and control characters taken out, runs of blanks
  // and empty lines closed up, cut after kDetailLetters letters or kDetailLines lines ("…").
  static std::string Detail(const std::string& message);

 private:
  void Place();
  bool detailsOpen_ = false;
};

}  // namespace fw
