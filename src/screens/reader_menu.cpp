#include "screens/reader_menu.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "assets/loading_helper.h"
#include "dialogue/say_dialog.h"
#include "dialogue/stats.h"
#include "library/main_menu.h"
#include "platform/layout.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "stage/narrative.h"
#include "story/story_tale.h"
#include "wire/list_story.h"

namespace fw {

namespace {

const Color kWindow{0.96f, 0.93f, 0.97f, 1};
const Color kInk{0.15f, 0.08f, 0.15f, 1};
const Color kAccent{0.74f, 0.2f, 0.36f, 1};
const Color kQuiet{0.45f, 0.35f, 0.5f, 1};

// Goes by the whole hierarchy: an active panel under a hidden parent counts as not shown, and so
// does null.
bool Shown(const Element* e) { return e && e->ActiveInHierarchy(); }

}  // namespace

void ReaderMenu::Start() {
  auto& rt = Runtime::Current();
  narrative_ = rt.FindObjectOfType<Narrative>();
  say_ = rt.FindObjectOfType<SayDialog>();
  story_ = rt.FindObjectOfType<StoryTale>();
  parseJson_ = rt.FindObjectOfType<ParseJson>();
  if (!stats) stats = rt.FindObjectOfType<Stats>();
  if (!mainMenu) mainMenu = rt.FindObjectOfType<MainMenu>();
  if (!backlog) backlog = rt.FindObjectOfType<ReaderBacklog>();
  if (!settingsPanel && mainMenu) settingsPanel = mainMenu->settingsPanel;
  // A tap (or key) while a line is still appearing shows the rest of it; one on a line with more
  // pages shows the next page; the next one reads on.
  if (Element* advance = narrative_ ? narrative_->PlayStoryButton() : nullptr; advance && advance->button) {
    std::vector<std::function<void()>> readOn = std::move(advance->button->onClick);
    advance->button->onClick = {[this, readOn] {
      if (say_ && (say_->CompleteReveal() || say_->NextPage())) return;
      for (const auto& action : readOn) action();
    }};
  }
}

bool ReaderMenu::IsOpen() const { return Shown(menu); }

void ReaderMenu::Open() {
  if (menu && !leaving_) menu->SetActive(true);
}

void ReaderMenu::Close() {
  if (menu) menu->SetActive(false);
}

void ReaderMenu::OpenStats() {
  Close();
  if (stats) {
    stats->CreateStats();  // the values as they are now
    stats->OnStatClick();
  }
}

void ReaderMenu::OpenBacklog() {
  Close();
  if (backlog) backlog->Open();
}

void ReaderMenu::OpenSettings() {
  Close();
  if (mainMenu)
    mainMenu->Settings();
  else if (settingsPanel)
    settingsPanel->SetActive(true);
}

void ReaderMenu::CloseSettings() {
  if (settingsPanel) settingsPanel->SetActive(false);
  if (mainMenu && mainMenu->mainPanel) mainMenu->mainPanel->SetActive(true);
}

void ReaderMenu::BackToLibrary() {
  if (leaving_) return;
  // Set before the report and the load, so a second tap neither reports the step again nor starts
  // another screen change.
  leaving_ = true;
  Close();
  // Steps are reported when they change something; the one shown is reported here too, so the
  // series opens again where the reader left it. The outbox keeps the report across the screen
  // change and sends it from the library's server client.
  if (story_ && story_->step && parseJson_ && story_->step->Type != kStepEnd)
    parseJson_->SaveStepsPost(story_->step->Id, story_->step->Type, 0, {});
  if (LoadingHelper* loading = LoadingHelper::Instance())
    loading->LoadMainMenu();
  else
    Runtime::Current().LoadScreen(LoadingHelper::kLibraryScreen);
}

// The keys that read on and auto-advance both rely on this list: a panel missing from it would let
// the story move on underneath. The say dialog's shop panel is separate from the main menu's, so
// both are tested.
bool ReaderMenu::Covered() const {
  if (leaving_ || IsOpen() || Shown(settingsPanel)) return true;
  if (backlog && backlog->IsOpen()) return true;
  if (stats && Shown(&stats->element())) return true;
  if (mainMenu && Shown(mainMenu->shopPanel)) return true;
  return say_ && Shown(say_->shopPanel);
}

// Asked every frame by FollowAutoAdvance and once more when the timer fires. The null tests come
// first because the later lines use say_, story_ and narrative_ freely; a delay of zero or less
// means auto-advance is off. The advance control must also be shown and interactable, so no timer
// runs towards a press that would be refused.
bool ReaderMenu::AutoAdvanceReady() const {
  if (!say_ || !story_ || !narrative_ || say_->Reading().AutoAdvanceSeconds() <= 0) return false;
  if (!story_->step || story_->step->Type == kStepEnd || story_->Busy() || Covered()) return false;
  if (say_->Revealing() || say_->ChoiceMenuShown() || Shown(say_->enterNamePanel)) return false;
  if (narrative_->RoomBusy() || Shown(narrative_->dressingRoom)) return false;
  Element* advance = narrative_->PlayStoryButton();
  return Shown(advance) && advance->button && advance->button->interactable;
}

// The timer starts when a line is ready and starts again for each new one; anything that covers
// the stage or stops the reading stops it.
void ReaderMenu::FollowAutoAdvance() {
  const uint64_t line = AutoAdvanceReady() ? LineKey() : 0;
  if (line == autoLine_) return;
  autoLine_ = line;
  StopRoutine(autoTimer_);
  if (line) autoTimer_ = StartRoutine(AutoAdvanceAfter(say_->Reading().AutoAdvanceSeconds(), line));
}

// The line and page on screen: steps played + 1 above, pages turned below (never 0).
uint64_t ReaderMenu::LineKey() const { return (story_->StepsPlayed() + 1) << 24 | (say_->PagesTurned() & 0xFFFFFF); }

Routine ReaderMenu::AutoAdvanceAfter(double seconds, uint64_t line) {
  co_await WaitSeconds(seconds);
  if (AutoAdvanceReady() && LineKey() == line) Press(narrative_->PlayStoryButton());
}

bool ReaderMenu::WaitsForTap() const {
  if (!say_ || !story_ || !narrative_ || say_->Reading().AutoAdvanceSeconds() > 0) return false;
  if (!story_->step || story_->Busy() || Covered()) return false;
  if (say_->Revealing() || say_->ChoiceMenuShown() || Shown(say_->enterNamePanel)) return false;
  if (narrative_->RoomBusy() || Shown(narrative_->dressingRoom)) return false;
  Element* advance = narrative_->PlayStoryButton();
  return Shown(advance) && advance->button && advance->button->interactable;
}

// As the auto-advance timer: each line that waits for a tap starts the wait again, and the cue
// goes the moment the line is read on or anything covers it.
void ReaderMenu::FollowTapCue() {
  const uint64_t line = WaitsForTap() ? story_->StepsPlayed() + 1 : 0;
  if (line == cueLine_) return;
  cueLine_ = line;
  StopRoutine(cueTimer_);
  if (tapCue) tapCue->SetActive(false);
  if (line && tapCue) cueTimer_ = StartRoutine(CueAfter(kCueSeconds));
}

// A few slow pulses, then it stays: a reader at rest should not keep the window drawing.
Routine ReaderMenu::CueAfter(double seconds) {
  co_await WaitSeconds(seconds);
  tapCue->SetActive(true);
  constexpr int kPulses = 3;
  constexpr int kStepsPerPulse = 18;
  constexpr double kPulseSeconds = 1.2;
  for (int i = 0; i < kPulses * kStepsPerPulse; ++i) {
    const float phase = static_cast<float>(i % kStepsPerPulse) / kStepsPerPulse;
    tapCue->alpha = 0.7f - 0.3f * std::cos(phase * 2 * 3.14159265f);  // 0.4 up to 1 and back
    co_await WaitSeconds(kPulseSeconds / kStepsPerPulse);
  }
  tapCue->alpha = 1;
}

// Applies the limits a tap has, so a key or the timer cannot trigger a hidden or disabled button.
// The result tells Update whether the key was used up.
bool ReaderMenu::Press(Element* button) {
  if (!Shown(button) || !button->button || !button->button->interactable) return false;
  button->button->Click();
  return true;
}

// The full-screen panels (settings, shop) have their own way back, and the backlog its close; the
// menu button would sit over their titles.
void ReaderMenu::ShowMenuButton() {
  const bool covering =
      Shown(settingsPanel) || (mainMenu && Shown(mainMenu->shopPanel)) || (backlog && backlog->IsOpen());
  // Equality means the button is in the wrong state, shown while covered or hidden while free, so
  // SetActive is called only on a change.
  if (menuButton && menuButton->activeSelf() == covering) menuButton->SetActive(!covering);
}

void ReaderMenu::Update(float /*dt*/) {
  ShowMenuButton();
  FollowAutoAdvance();
  FollowTapCue();
  const Keyboard& keys = Runtime::Current().keyboard;
  if (keys.GetKeyDown("escape")) {
    if (IsOpen())
      Close();
    else if (Shown(settingsPanel))
      CloseSettings();
    else if (backlog && backlog->IsOpen())
      backlog->Close();
    else if (stats && Shown(&stats->element()))
      stats->OnButtonClick();
    else if (mainMenu && Shown(mainMenu->shopPanel))
      mainMenu->Main();
    else
      Open();
    ShowMenuButton();  // at once: the panel closed may have hidden it
    return;
  }
  if (Covered()) return;
  if (keys.GetKeyDown("space") || keys.GetKeyDown("return") || keys.GetKeyDown("right")) {
    if (narrative_ && Press(narrative_->PlayStoryButton())) return;
  }
  if (!say_) return;
  for (int i = 1; i <= kChoiceKeys; ++i) {
    if (!keys.GetKeyDown(std::to_string(i))) continue;
    if (static_cast<std::size_t>(i) <= say_->ActionChoise.size())
      Press(say_->ActionChoise[static_cast<std::size_t>(i - 1)]);
    return;
  }
}

// --- backlog ----------------------------------------------------------------------------

namespace {
constexpr float kBacklogFont = 38;
constexpr float kBacklogGap = 28;
}  // namespace

bool ReaderBacklog::IsOpen() const { return element().ActiveInHierarchy(); }

void ReaderBacklog::Close() { element().SetActive(false); }

// Estimates the height without measuring glyphs. At size 38 and width 880, floor(880 / 22.8) = 38
// letters, times 0.85, gives 32.3 per line; 100 letters then need 4 lines, and 4 * 38 * 1.25 + 8 =
// 198. A width below one letter still counts as one letter per line, which avoids dividing by
// zero.
float ReaderBacklog::TextHeight(const std::string& text, float fontSize, float width) {
  // Letters of the font are at most about 0.6 of its size wide on average; words that do not fit
  // leave part of a line empty, so a line holds somewhat less.
  const float perLine = std::max(1.0f, std::floor(width / (fontSize * 0.6f)) * 0.85f);
  int lines = 0;
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = text.find('\n', begin);
    const std::string paragraph = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // An empty paragraph still takes one line, so blank lines keep their height: "a\n" counts as
    // two.
    lines += std::max(1, static_cast<int>(std::ceil(static_cast<float>(SayDialog::Letters(paragraph)) / perLine)));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return static_cast<float>(lines) * fontSize * 1.25f + 8;
}

// Builds the list anew from the backlog on each call, so lines read later appear at the next
// opening. Without a view or a list in it the method returns early and the panel stays as it was.
void ReaderBacklog::Open() {
  if (!say) say = Runtime::Current().FindObjectOfType<SayDialog>();  // opened before its first frame
  if (!scroll || !scroll->Child(0)) return;
  Element& list = *scroll->Child(0);
  // Has to run before new entries are added, or they would be destroyed too. As removal waits for
  // the end of the frame, the indices hold during the loop.
  for (std::size_t i = 0; i < list.ChildCount(); ++i) Destroy(list.Child(i));  // gone at the end of the frame
  const float k = say ? say->Reading().TextScale() : 1;
  const float font = kBacklogFont * k;
  const float width = list.size.x;
  float y = 0;
  if (say)
    for (const SayDialog::ShownLine& line : say->Backlog()) {
      Element& entry = AddBox(list, "BacklogLine", {0, y}, {width, 0});
      float h = 0;
      if (!line.speaker.empty()) {
        AddLabel(entry, "Speaker", line.speaker, {0, 0}, {width, font * 1.3f}, font, kAccent, TextAlign::Left, true);
        h += font * 1.3f;
      }
      const float textHeight = TextHeight(line.text, font, width);
      AddLabel(entry, "Text", line.text, {0, h}, {width, textHeight}, font, kInk, TextAlign::Left);
      h += textHeight;
      // The box was made with height 0 because its height is known only now. At size 38, a speaker
      // (49.4) over two lines of text (103) gives 152.4, and the next entry starts 28 lower, at
      // 180.4.
      entry.size.y = h;
      y += h + kBacklogGap;
    }
  if (say && say->Backlog().empty())
    AddLabel(list, "BacklogEmpty", "Здесь появятся прочитанные реплики.", {0, 0}, {width, 60}, font, kQuiet);
  contentHeight_ = y;
  // The list is never shorter than the view, while contentHeight_ keeps the real height. With 2000
  // of content in a view of 1310 the list moves to -690; with 500 it stays at 0, so a short
  // backlog begins at the top.
  list.size.y = std::max(y, scroll->size.y);
  // The newest line at the foot of the view.
  list.position.y = std::min(0.0f, scroll->size.y - contentHeight_);
  // Movement left from an earlier scroll would carry the list away from the newest line.
  if (scroll->scroll) scroll->scroll->StopMovement();
  element().SetActive(true);
}

void ReaderBacklog::Update(float /*dt*/) {
  Element* list = scroll ? scroll->Child(0) : nullptr;
  if (!list) return;
  // The same limit as in Open: with 2000 of content in a view of 1310 the list may lie between
  // -690 and 0. At either end the movement is stopped too, or it would go on pushing against the
  // limit.
  const float top = std::min(0.0f, scroll->size.y - contentHeight_);
  const float y = std::clamp(list->position.y, top, 0.0f);
  if (y != list->position.y) {
    list->position.y = y;
    if (scroll->scroll) scroll->scroll->StopMovement();
  }
}

ReaderMenu& BuildReaderMenu(Element& root, MainMenu* mainMenu, Stats* stats) {
  Element& host = root.AddChild("ReaderMenuHost");
  host.size = {1080, 1920};
  ReaderMenu& reader = host.AddComponent<ReaderMenu>();
  reader.mainMenu = mainMenu;
  reader.stats = stats;

  reader.menuButton = &AddButton(host, "ReaderMenuButton", "☰", {160, 40}, {100, 100}, 56, {0.3f, 0.15f, 0.3f, 0.85f},
                                 [&reader] { reader.Open(); });

  // Over the corner of the text panels, dark so it reads on a light picture as on a dark one.
  Element& cue = AddPanel(host, "TapCue", {950, 1770}, {76, 76}, {0.12f, 0.08f, 0.16f, 0.9f});
  AddLabel(cue, "Mark", "▼", {0, 6}, {76, 64}, 40, {1, 1, 1, 1}, TextAlign::Center);
  cue.SetActive(false);
  reader.tapCue = &cue;

  Element& backdrop = AddModalBackdrop(host, "ReaderMenu");
  Element& window = AddPanel(backdrop, "ReaderMenuWindow", {140, 480}, {800, 990}, kWindow);
  AddLabel(window, "Title", "Меню", {40, 40}, {720, 110}, 64, kInk, TextAlign::Center, true);
  AddButton(window, "MenuContinue", "Продолжить чтение", {80, 180}, {640, 120}, 46, kAccent,
            [&reader] { reader.Close(); });
  AddButton(window, "MenuBacklog", "Прочитанное", {80, 320}, {640, 120}, 46, kAccent,
            [&reader] { reader.OpenBacklog(); });
  AddButton(window, "MenuStats", "Характеристики", {80, 460}, {640, 120}, 46, kAccent,
            [&reader] { reader.OpenStats(); });
  AddButton(window, "MenuSettings", "Настройки", {80, 600}, {640, 120}, 46, kAccent,
            [&reader] { reader.OpenSettings(); });
  AddButton(window, "MenuLibrary", "В библиотеку", {80, 790}, {640, 120}, 46, kQuiet,
            [&reader] { reader.BackToLibrary(); });
  backdrop.onBack = [&reader] { reader.Close(); };
  backdrop.SetActive(false);
  reader.menu = &backdrop;

  Element& backlogPanel = AddPanel(host, "BacklogPanel", {60, 200}, {960, 1500}, kWindow);
  backlogPanel.pointer.emplace().blocksPointer = true;  // no tap reads on under it
  ReaderBacklog& backlog = backlogPanel.AddComponent<ReaderBacklog>();
  AddLabel(backlogPanel, "BacklogTitle", "Прочитанное", {40, 30}, {880, 90}, 56, kInk, TextAlign::Center, true);
  AddButton(backlogPanel, "BacklogClose", "×", {850, 20}, {90, 90}, 56, kQuiet, [&backlog] { backlog.Close(); });
  Element& view = AddBox(backlogPanel, "BacklogScroll", {40, 150}, {880, 1310});
  view.scroll.emplace().horizontal = false;
  AddBox(view, "BacklogList", {0, 0}, {880, 1310});
  backlog.scroll = &view;
  backlogPanel.onBack = [&backlog] { backlog.Close(); };
  backlogPanel.SetActive(false);
  reader.backlog = &backlog;

  if (mainMenu && mainMenu->settingsPanel) {
    reader.settingsPanel = mainMenu->settingsPanel;
    reader.settingsPanel->size.y = kReferenceSize.y;  // no menu bar under it here
    AddButton(*mainMenu->settingsPanel, "SettingsBack", "Назад", {60, 1620}, {960, 120}, 46, kQuiet,
              [&reader] { reader.CloseSettings(); });
  }
  return reader;
}

}  // namespace fw
