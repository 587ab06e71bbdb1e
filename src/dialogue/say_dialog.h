#pragma once
// The text layer of the reader screen: narration, character and heroine panels, the title line,
// the print note, the name entry, the currency strip and shop, the choice buttons and the stat
// notices. It shows what the step player decides and animates colours; it has no story logic.
#include <deque>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/prefs.h"
#include "platform/routine.h"
#include "stage/dressing_panels.h"
#include "story/story_ports.h"
#include "wire/list_story.h"

namespace fw {

class StoryTale;

class SayDialog : public Component, public StoryPanels, public DressingPanels {
 public:
  // --- fields, in declaration order (screen objects are filled by the layout) ---
  // Seconds (notice time), statShow, printShow: shared with the step player, declared by StoryPanels
  Element* scoreUI = nullptr;         // currency strip
  Element* shopPanel = nullptr;       // currency shop
  Element* shopMessage = nullptr;     // its text: the shortfall and where hearts come from
  Element* componentTitle = nullptr;  // a label on a plate (its picture)
  static constexpr float kTitlePlateAlpha = 0.75f;
  static constexpr float kTitlePlateAlphaHighContrast = 1;
  ImagePtr paidAction;
  ImagePtr freeAction;
  Element* textAuthor = nullptr;
  Element* panelDialogAuthor = nullptr;
  std::vector<Element*> ActionChoise;  // choice buttons, each with a ButtonChoise
  Element* characterNameHero = nullptr;
  Element* textHero = nullptr;
  Element* panelDialogHero = nullptr;
  Element* characterNameGG = nullptr;
  Element* textGG = nullptr;
  Element* panelDialogGG = nullptr;
  Element* printObject = nullptr;  // carries the PrintShow
  Element* imagePrint = nullptr;
  Element* textPrint = nullptr;
  std::string statPrefab = "StatNotice";  // template of stat notices
  Element* statHolder = nullptr;
  Element* imageStats = nullptr;
  Element* statIcon = nullptr;
  Element* textStats = nullptr;
  std::vector<Element*> statOnScene;  // stat notices alive, in creation order
  Element* endPanel = nullptr;
  Element* enterNamePanel = nullptr;
  Element* inputField = nullptr;  // text input; its third child is the hint label
  std::string _textAuthor;
  std::string _characterNameGG;
  std::string _textGG;
  std::string _characterNameHero;
  std::string _textHero;
  std::string _title;
  std::string _textNote;
  std::string _textStats;
  Color invisible{1, 1, 1, 0};
  Color visible{1, 1, 1, 1};
  Color halfVisible{1, 1, 1, 0.9f};
  Color endTextStatColor{0, 0, 0, 0};
  Color endTextPrintColor{1, 1, 1, 0};
  bool coinsFree = false;
  Element* currentStat = nullptr;
  StoryTale* storyTale = nullptr;

  // --- lifecycle ---
  void Start() override;           // finds the step player, clears all panels
  void Update(float dt) override;  // follows the reading settings in the preference store

  // --- reading settings ---
  // Text size and contrast of the three text panels; the layout's sizes and colours are the
  // defaults, taken when first applied.
  void ApplyReading(const ReadingPrefs& prefs);
  const ReadingPrefs& Reading() const { return reading_; }
  static constexpr Color kPanelHighContrast{0.02f, 0.02f, 0.04f, 1};
  static constexpr Color kPanelGGHighContrast{0.24f, 0.03f, 0.16f, 1};
  static constexpr Color kNameHighContrast{1, 0.9f, 0.35f, 1};

  // --- backlog ---
  // The lines shown in the three panels since the series opened, oldest first; the narration's
  // speaker is empty.
  struct ShownLine {
    std::string speaker;
    std::string text;
  };
  const std::deque<ShownLine>& Backlog() const { return backlog_; }
  static constexpr std::size_t kBacklogLines = 1000;  // the oldest go first

  // --- typewriter ---
  // At a reading speed other than instant, a line of the three panels appears letter by letter.
  bool Revealing() const;  // a line on screen is still appearing
  // Shows the rest of the line appearing; false when none was.
  bool CompleteReveal();
  static int Letters(const std::string& text);  // code points of UTF-8 text

  // --- pages ---
  // A line longer than its panel shows is shown a page at a time (its text property keeps it
  // whole); the tap that would read on turns the page first.
  bool MorePages() const;  // the line on screen has a page after the one shown
  // Shows the next page of the line on screen; false when there is none.
  bool NextPage();
  uint64_t PagesTurned() const { return pagesTurned_; }

  // --- text properties ---
  const std::string& Title() const { return _title; }
  void SetTitle(const std::string& value) override;
  const std::string& TextAuthor() const { return _textAuthor; }
  void SetTextAuthor(const std::string& value) override;
  const std::string& CharacterNameGG() const { return _characterNameGG; }
  void SetCharacterNameGG(const std::string& value) override;
  const std::string& TextGG() const { return _textGG; }
  void SetTextGG(const std::string& value) override;
  const std::string& CharacterNameHero() const { return _characterNameHero; }
  void SetCharacterNameHero(const std::string& value) override;
  const std::string& TextHero() const { return _textHero; }
  void SetTextHero(const std::string& value) override;
  const std::string& TextNote() const { return _textNote; }
  void SetTextNote(const std::string& value);
  const std::string& TextStats() const { return _textStats; }
  void SetTextStats(const std::string& value);

  // --- panels ---
  void TogglePanelAuthor(bool toggle) override;
  void TogglePanelHero(bool toggle) override;
  void TogglePanelGG(bool toggle) override;
  void TogglePanelNote(bool toggle) override;
  void ClearAllDialog() override;
  Element* ScoreUI() const override { return scoreUI; }
  Element* ShopPanel() const override { return shopPanel; }
  // The first choice button is shown.
  bool ChoiceMenuShown() const override {
    return !ActionChoise.empty() && ActionChoise.front() && ActionChoise.front()->activeSelf();
  }
  void EndSeria();

  // --- choice menu ---
  void ActionSelection(const std::vector<::fw::Step*>& stepConns) override;
  // The shop panel with what an answer or an outfit costs, what the player has and how many hearts
  // are missing.
  void ShowShortfall(int32_t cost, int32_t have) override;
  static std::string ShortfallText(int32_t cost, int32_t have);
  static constexpr Color kCostAffordable{0.9f, 0.2f, 0.4f, 1};
  static constexpr Color kCostUnaffordable{0.45f, 0.4f, 0.5f, 1};
  void HideButton();

  // --- notices ---
  void StatsShowWindow(const std::string& Action, const std::string& Value, const std::string& Title,
                       const std::string& SearchName, Element* Holder) override;
  Routine StatsShow(std::string text);
  void DestoyStat();
  void PrintShowWindow(const std::string& text) override;
  void CountAdvance() override;

  // --- what the step player reads ---
  Element* EnterNamePanel() const override { return enterNamePanel; }
  Element* InputField() const override { return inputField; }

  // --- colour routines (started with StartRoutine) ---
  Routine SmoothColor(Element* image, Element* text, Color startColor, Color endColor, float time, bool destroy);
  Routine SmoothColor(Element* statPrefab, Element* image, Element* statIcon, Element* text, Color startColor,
                      Color endColor, float time, bool destroy);
  Routine DelayVisible(Element* image, Element* text);
  Routine DelayInvisible(Element* image, Element* text);
  Routine DelayVisible(Element* statPrefab, Element* image, Element* statIcon, Element* text);
  Routine DelayInvisible(Element* statPrefab, Element* image, Element* statIcon, Element* text);
  void ChangeColor(Element* image, Color endColor);
  Routine ChangeColorRoutine(Element* image, Color endColor);

 private:
  // A text panel as laid out: where its parts stand and how they look at the default settings.
  struct PanelLook {
    Element* panel = nullptr;
    Element* name = nullptr;  // absent on the narration panel
    Element* text = nullptr;
    Vec2 panelPosition, panelSize, namePosition, nameSize, textPosition, textSize;
    float nameFont = 0, textFont = 0;
    Color panelColor, nameColor, textColor;
  };
  void TakePanelLooks();
  void StartReveal(Element* label);
  // Puts the page of `text` that starts at `begin` on the label and remembers the line.
  void ShowPage(Element* label, const std::string& text, std::size_t begin);
  Element* lineLabel_ = nullptr;             // the label of the last line given to the three panels
  std::string lineText_;                     // that line whole
  std::size_t pageBegin_ = 0, pageEnd_ = 0;  // the page on the label, in bytes of lineText_
  uint64_t pagesTurned_ = 0;
  enum class Panel { kAuthor, kHero, kGG };
  void NoteShown(Panel panel, Element* label, const std::string& speaker, const std::string& text);
  void NoteSpeaker(Panel panel, const std::string& speaker);
  std::deque<ShownLine> backlog_;  // the oldest leaves from the front at every line once full
  Panel lastPanel_ = Panel::kAuthor;
  uint64_t lastStep_ = 0;  // the step player's steps played when the last line was noted
  Routine Reveal(Element* label, int letters, float lettersPerSecond);
  Element* revealing_ = nullptr;
  RoutineRef reveal_;
  std::vector<PanelLook> looks_;
  Vec2 printLook_;                        // where the print note stands at the default size
  std::vector<float> answerLooks_;        // the answers' letter sizes at the default size
  static constexpr float kPrintGap = 12;  // between the print note and the panel under it
  ReadingPrefs reading_;
  bool readingApplied_ = false;
  uint64_t readingRevision_ = 0;

  Routine PrintShow(std::string text);
  static void SetLabel(Element* label, const std::string& text);
  // A text property: keeps the value and shows it on its label.
  static void SetTextProperty(std::string& field, Element* label, const std::string& value);
  std::string statsShowTarget_;
};

}  // namespace fw
