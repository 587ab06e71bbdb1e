#pragma once
// What the step player needs of the parts of the reader screen above it: the server client, the
// stage, the dialogue panels and the loading screen. Those classes implement these interfaces, so
// the step player calls them without knowing them; the names are theirs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/element.h"
#include "state/state_ports.h"
#include "wire/list_story.h"

namespace fw {

// The server client (ParseJson): the answers it holds and the requests the step player starts.
class StoryServer : public ServerAnswers {
 public:
  // Loads the session of a series, then its document.
  virtual void GetSeria(const std::string& seriaId) = 0;
  // Reports the step just left with the variables changed since the last report.
  virtual void SaveSteps(int32_t step, int32_t stepType, int32_t cost) = 0;
  // Refreshes the currencies.
  virtual void GetPlayerData() = 0;

 protected:
  ~StoryServer() = default;
};

// A character figure on the stage, as the step player reads it.
struct StageFigure {
  int32_t Id = 0;     // the character's id in the document
  std::string Name;   // "GG" for the heroine
  std::string Title;  // the name shown to the player
};

// The stage director (Narrative): background, figures, the item picture, the dressing room and the
// advance control.
class StoryStage {
 public:
  virtual void SetItem(const std::string& id, bool active) = 0;
  virtual void ClearHero() = 0;
  virtual void SetBackground(int backgroundId) = 0;
  virtual void SetHero(int HeroId, const std::string& emotion) = 0;
  virtual void SetFace(const std::string& faceValue, const std::string& heroName) = 0;
  virtual void SetDress(const std::string& Hero, const std::string& Value) = 0;
  virtual void SetHair(const std::string& Value) = 0;
  virtual void SetDecoration(const std::string& value, const std::string& setVariable) = 0;
  // Opens the dressing room; leaving it advances with PlayStoryScene(true).
  virtual void Dressing(const std::vector<Outfit>& outfits, const std::string& heroName) = 0;

  // The heroine's figure (GGprefab); nullopt before the figures are made.
  virtual std::optional<StageFigure> Heroine() const = 0;
  // Every figure of the series, in the order they were made.
  virtual std::vector<StageFigure> Figures() const = 0;
  // The advance control (playStoryButton), the item caption (itemName) and the holder of the stat
  // icons (statHolder); each may be missing from a layout.
  virtual Element* PlayStoryButton() const = 0;
  virtual Element* ItemName() const = 0;
  virtual Element* StatHolder() const = 0;

 protected:
  ~StoryStage() = default;
};

// The dialogue layer (SayDialog): the text panels, the choice menu, the notices and the name panel.
class StoryPanels {
 public:
  // Shared with the panels: the notice time the advance sets, and the flags that say a stat notice
  // or a print note is on screen (the effects wait on them).
  float Seconds = 2;
  bool statShow = false;
  bool printShow = false;

  virtual void SetTitle(const std::string& value) = 0;
  virtual void SetTextAuthor(const std::string& value) = 0;
  virtual void SetTextHero(const std::string& value) = 0;
  virtual void SetTextGG(const std::string& value) = 0;
  virtual void SetCharacterNameHero(const std::string& value) = 0;
  virtual void SetCharacterNameGG(const std::string& value) = 0;
  virtual void TogglePanelAuthor(bool toggle) = 0;
  virtual void TogglePanelHero(bool toggle) = 0;
  virtual void TogglePanelGG(bool toggle) = 0;
  virtual void TogglePanelNote(bool toggle) = 0;
  virtual void ActionSelection(const std::vector<::fw::Step*>& stepConns) = 0;
  virtual void PrintShowWindow(const std::string& text) = 0;
  virtual void StatsShowWindow(const std::string& Action, const std::string& Value, const std::string& Title,
                               const std::string& SearchName, Element* Holder) = 0;
  // Counts one advance on every stat notice on screen and on the print note when one shows; a
  // notice closes after its third.
  virtual void CountAdvance() = 0;
  // The name panel (enterNamePanel) and its text field (inputField, whose third child is the hint
  // label); each may be missing from a layout.
  virtual Element* EnterNamePanel() const = 0;
  virtual Element* InputField() const = 0;

 protected:
  ~StoryPanels() = default;
};

// The screen's loading screen (LoadingHelper): the share of pictures set up, the fade and the way
// back to the library.
class StoryLoading {
 public:
  // The live loading screen of the screen, when there is one.
  static StoryLoading* Instance() { return LivePort<StoryLoading>(); }

  int32_t ProgressLoadImage = 0;  // percent of the series' pictures set up

  virtual void FadeEffect() = 0;
  virtual void LoadMainMenu() = 0;

 protected:
  ~StoryLoading() = default;
};

}  // namespace fw
