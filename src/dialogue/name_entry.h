#pragma once
// The name entry's own rules: a name of at most kMaxLetters letters (spaces around it do not
// count; an empty field takes the heroine's name its hint shows), the confirm control usable only
// then (its listener checks, this shows it), and a counter of the letters typed.
#include <string>

#include "platform/element.h"

namespace fw {

class NameEntry : public Component {
 public:
  static constexpr int kMaxLetters = 16;

  Element* field = nullptr;    // the text input
  Element* confirm = nullptr;  // a button, greyed while the name is not acceptable
  Element* counter = nullptr;  // a label: "5/16"
  Color enabledColor;
  Color disabledColor;

  // Letters of the name as it would be kept (trimmed); whether it may be confirmed.
  static std::size_t Letters(const std::string& name);
  static bool Acceptable(const std::string& name);

  void Update(float dt) override;
};

}  // namespace fw
