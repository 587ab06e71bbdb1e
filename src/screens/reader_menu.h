#pragma once
// The reader's own menu and its keys: a button in the corner (and Escape) opens a window with
// the way back to the library, the stats panel and the settings. The keys do what taps do:
// Space, Return or Right press the advance control, 1 to 6 the choice buttons shown.
//
// Element names: "ReaderMenuButton", "ReaderMenu" (the backdrop) with "ReaderMenuWindow" and its
// buttons "MenuContinue", "MenuStats", "MenuSettings", "MenuLibrary"; "SettingsBack" on the
// settings panel.
#include "platform/element.h"

namespace fw {

class MainMenu;
class Narrative;
class ParseJson;
class SayDialog;
class Stats;
class StoryTale;

class ReaderMenu : public Component {
 public:
  static constexpr int kChoiceKeys = 6;

  Element* menuButton = nullptr;
  Element* menu = nullptr;  // the backdrop with the window
  Element* settingsPanel = nullptr;
  Stats* stats = nullptr;
  MainMenu* mainMenu = nullptr;

  void Start() override;
  void Update(float dt) override;

  void Open();
  void Close();
  bool IsOpen() const;
  void OpenStats();
  void OpenSettings();
  void CloseSettings();
  // Reports the step shown (so the series resumes there) and goes back to the library.
  void BackToLibrary();

 private:
  // The advance control or a choice button as a tap would reach it; false when none is there.
  bool Press(Element* button);
  bool Covered() const;  // a panel of the reader is over the stage

  Narrative* narrative_ = nullptr;
  SayDialog* say_ = nullptr;
  StoryTale* story_ = nullptr;
  ParseJson* parseJson_ = nullptr;
  bool leaving_ = false;
};

// Builds the menu button, the menu window and the keys on the reader screen's root.
ReaderMenu& BuildReaderMenu(Element& root, MainMenu* mainMenu, Stats* stats);

}  // namespace fw
