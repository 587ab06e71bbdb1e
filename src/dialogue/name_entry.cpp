#include "dialogue/name_entry.h"

namespace fw {

namespace {

std::string Trimmed(const std::string& s) {
  const std::size_t from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

}  // namespace

// Bytes of the form 10xxxxxx continue a UTF-8 letter and are not counted: "Имя" is six bytes but
// three letters.
std::size_t NameEntry::Letters(const std::string& name) {
  std::size_t n = 0;
  for (unsigned char c : Trimmed(name))
    if ((c & 0xc0) != 0x80) ++n;
  return n;
}

bool NameEntry::Acceptable(const std::string& name) { return Letters(name) <= static_cast<std::size_t>(kMaxLetters); }

void NameEntry::Update(float /*dt*/) {
  if (!field || !field->input) return;
  const std::string& text = field->input->text;
  const bool ok = Acceptable(text);
  if (confirm) confirm->EnsurePicture().color = ok ? enabledColor : disabledColor;
  if (counter) {
    std::string shown = std::to_string(Letters(text)) + "/" + std::to_string(kMaxLetters);
    // Written only when changed, so an idle field leaves the label alone.
    if (!counter->text || counter->text->text != shown) counter->EnsureText().text = shown;
  }
}

}  // namespace fw
