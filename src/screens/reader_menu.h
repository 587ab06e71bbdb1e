#pragma once
// The reader's own menu and its keys: a button in the corner (and Escape) opens a window with
// the way back to the library, the stats panel and the settings. The keys do what taps do:
// Space, Return or Right press the advance control, 1 to 6 the choice buttons shown. With
// auto-advance on, it presses the advance control itself once a line has stood whole for the
// chosen delay, but never past a choice, the name entry, the dressing room or the end. Without
// auto-advance, a line left standing kCueSeconds gets a soft pulse at the panel's corner ("TapCue")
// that says a tap reads on; the tap takes it away.
//
// Element names: "ReaderMenuButton", "ReaderMenu" (the backdrop) with "ReaderMenuWindow" and its
// buttons "MenuContinue", "MenuBacklog", "MenuStats", "MenuSettings", "MenuLibrary"; "SettingsBack"
// on the settings panel; "BacklogPanel" with "BacklogClose" and the list "BacklogScroll".
#include <cstdint>
#include <string>

#include "platform/element.h"
#include "platform/routine.h"

namespace fw {

class MainMenu;
class ReaderBacklog;
class Narrative;
class ParseJson;
class SayDialog;
class Stats;
class StoryTale;

class ReaderMenu : public Component {
 public:
  static constexpr int kChoiceKeys = 6;

  static constexpr double kCueSeconds = 2;

  Element* menuButton = nullptr;
  Element* tapCue = nullptr;
  Element* menu = nullptr;  // the backdrop with the window
  Element* settingsPanel = nullptr;
  Stats* stats = nullptr;
  MainMenu* mainMenu = nullptr;
  ReaderBacklog* backlog = nullptr;

  void Start() override;
  void Update(float dt) override;

  void Open();
  void Close();
  bool IsOpen() const;
  void OpenStats();
  void OpenBacklog();
  void OpenSettings();
  void CloseSettings();
  // Reports the step shown (so the series resumes there) and goes back to the library.
  void BackToLibrary();
  // The reader waits on a line that auto-advance may read on from.
  bool AutoAdvanceReady() const;

 private:
  // The advance control or a choice button as a tap would reach it; false when none is there.
  bool Press(Element* button);
  bool Covered() const;  // a panel of the reader is over the stage
  void FollowAutoAdvance();
  void ShowMenuButton();
  Routine AutoAdvanceAfter(double seconds, uint64_t line);
  bool WaitsForTap() const;  // a line stands whole and only a tap reads on
  void FollowTapCue();
  Routine CueAfter(double seconds);

  Narrative* narrative_ = nullptr;
  SayDialog* say_ = nullptr;
  StoryTale* story_ = nullptr;
  ParseJson* parseJson_ = nullptr;
  bool leaving_ = false;
  uint64_t autoLine_ = 0;  // the line and page the timer runs for (LineKey); 0: none
  uint64_t LineKey() const;
  RoutineRef autoTimer_;
  uint64_t cueLine_ = 0;  // as autoLine_, for the tap cue
  RoutineRef cueTimer_;
};

// The lines read so far (SayDialog's backlog), newest at the foot, in a list that the wheel and a
// drag scroll; the text size of the panels applies here too.
class ReaderBacklog : public Component {
 public:
  Element* scroll = nullptr;  // the view; its first child is the list
  SayDialog* say = nullptr;

  void Update(float dt) override;  // keeps the list within the view

  void Open();  // the lines as they are now, scrolled to the newest
  void Close();
  bool IsOpen() const;
  float ContentHeight() const { return contentHeight_; }
  // The height a text takes at that size and width, a little more rather than less.
  static float TextHeight(const std::string& text, float fontSize, float width);

 private:
  float contentHeight_ = 0;
};

// Builds the menu button, the menu window and the keys on the reader screen's root.
ReaderMenu& BuildReaderMenu(Element& root, MainMenu* mainMenu, Stats* stats);

}  // namespace fw
