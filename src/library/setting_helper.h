#pragma once
// The settings panel: the reader's own choices (text size, speed, ...), kept in the preference
// store and applied at once; the device identifier, its copy, a support mail with it and the links
// of the panel's buttons.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/routine.h"

namespace fw {

class ParseJson;

// One row of the settings page: a button per option, the option chosen kept under a preference key.
struct SettingChoice {
  std::string key;
  int fallback = 0;                   // shown while the store holds no valid value
  std::vector<Element*> options;      // option i is the value "i"
  std::function<void(int)> onChosen;  // after the store has the new value
};

class SettingHelper : public Component {
 public:
  Element* idPlayer = nullptr;
  ParseJson* parseJson = nullptr;
  std::string supportMail;        // setting "supportMail" when left empty
  Element* copiedText = nullptr;  // "ID скопирован", shown for a moment after a copy
  static constexpr double kCopiedSeconds = 2;
  // Shown by "Написать в поддержку": the address with its copy, for a desktop without a mail
  // program (the link opener says nothing back when none takes the link).
  Element* supportPanel = nullptr;
  Element* supportAddress = nullptr;

  // Finds the server client and shows "ID: " + its device id.
  void Start() override;

  // Follows the store when something else changed it (F11 changes full screen).
  void Update(float dt) override;

  // The rows, in the order they stand on the page.
  std::vector<SettingChoice> choices;
  // Stores option `option` of row `row` and marks it.
  void Choose(std::size_t row, int option);
  // The option each row has in the store now.
  int Chosen(std::size_t row) const;
  // Marks every row's chosen option.
  void ShowChoices();
  static constexpr Color kOptionOn{0.74f, 0.2f, 0.36f, 1};
  static constexpr Color kOptionOff{0.88f, 0.82f, 0.89f, 1};

  void PrintDeviceID(const std::string& idPrint);
  void CopyDeviceID();
  void SendEmail();  // opens the mail link and shows the address beside it
  void CopySupportAddress();
  void LoadLink(const std::string& link);

  // mailto:{address}?subject=FablewickSupport&body=DeviceId:{id}, the id unencoded.
  static std::string MailLink(const std::string& address, const std::string& deviceId);

 private:
  Routine HideCopied();
  RoutineRef hiding_;
  uint64_t shownRevision_ = 0;
};

// The settings page on `parent`: the reading rows (AddSettingRow adds more below them), then the
// identifier with its copy and the support mail. Element names: "SettingsPanel", "IdPlayer",
// "CopyIdButton", "SupportButton", and per row "<name><N>" for its option N: "TextSize",
// "TextSpeed", "AutoAdvance", "HighContrast", "FullScreen".
SettingHelper& BuildSettingsPanel(Element& parent);
// A row under the last one: its label and one button per option, named `name` + index.
SettingChoice& AddSettingRow(SettingHelper& helper, const std::string& name, const std::string& label,
                             const std::vector<std::string>& options, const char* key, int fallback = 0);
// Where a developer's control may go on the page: under everything else.
inline constexpr Vec2 kSettingsDeveloperSlot{60, 1570};

}  // namespace fw
