#include "dialogue/say_dialog.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "dialogue/button_choise.h"
#include "dialogue/print_show.h"
#include "dialogue/stat_show.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/text_lines.h"
#include "state/variable_manager.h"
#include "story/story_tale.h"

namespace fw {

namespace {

constexpr Color kWhite{1, 1, 1, 1};

// A time of zero gives 1, so a fade of no length lands on its end colour in its first pass.
float Factor(float elapsed, float time) { return time > 0 ? elapsed / time : 1.0f; }

Color WithAlpha(Color c, float a) {
  c.a = a;
  return c;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  // The search resumes behind the inserted text, so a replacement that contains `from` itself
  // cannot loop forever.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

void SetActiveIf(Element* e, bool active) {
  if (e) e->SetActive(active);
}

// A fade's start colour the text follows, and the text's alpha at the fade's start and end.
struct TextFade {
  Color start;
  float from, to;
};

// When the fade starts from one of the colours in `fades` (the first that matches), the text
// takes its start alpha; the result is the colour it fades to. Nothing when it does not follow.
std::optional<Color> StartTextFade(Element* text, Color startColor, std::initializer_list<TextFade> fades) {
  if (!text) return std::nullopt;
  for (const TextFade& fade : fades) {
    // An exact comparison: a start colour that is slightly off matches no entry, and the text then
    // keeps its colour.
    if (!(startColor == fade.start)) continue;
    Text& t = text->EnsureText();
    t.color = WithAlpha(t.color, fade.from);
    return WithAlpha(t.color, fade.to);
  }
  return std::nullopt;
}

}  // namespace

// The panels are hidden before the settings are applied. The revision is noted here so that the
// first Update does not apply the same settings again.
void SayDialog::Start() {
  if (!storyTale) storyTale = Runtime::Current().FindObjectOfType<StoryTale>();
  ClearAllDialog();
  if (PreferenceStore* prefs = Runtime::Current().services.prefs) {
    readingRevision_ = prefs->revision();
    ApplyReading(ReadingPrefs::Read(prefs));
  }
}

void SayDialog::Update(float /*dt*/) {
  PreferenceStore* prefs = Runtime::Current().services.prefs;
  // Comparing revisions makes the per-frame check cheap; the settings are read only after a
  // change.
  if (!prefs || prefs->revision() == readingRevision_) return;
  readingRevision_ = prefs->revision();
  ApplyReading(ReadingPrefs::Read(prefs));
}

// --- reading settings -------------------------------------------------------------------

void SayDialog::TakePanelLooks() {
  looks_.clear();
  const std::pair<Element*, Element*> panels[] = {
      {panelDialogAuthor, nullptr}, {panelDialogHero, characterNameHero}, {panelDialogGG, characterNameGG}};
  Element* const texts[] = {textAuthor, textHero, textGG};
  for (std::size_t i = 0; i < 3; ++i) {
    PanelLook look;
    look.panel = panels[i].first;
    look.name = panels[i].second;
    look.text = texts[i];
    if (!look.panel || !look.text) continue;
    look.panelPosition = look.panel->position;
    look.panelSize = look.panel->size;
    look.panelColor = look.panel->EnsurePicture().color;
    look.textPosition = look.text->position;
    look.textSize = look.text->size;
    look.textFont = look.text->EnsureText().fontSize;
    look.textColor = look.text->text->color;
    if (look.name) {
      look.namePosition = look.name->position;
      look.nameSize = look.name->size;
      look.nameFont = look.name->EnsureText().fontSize;
      look.nameColor = look.name->text->color;
    }
    looks_.push_back(look);
  }
  if (printObject) printLook_ = printObject->position;
  answerLooks_.clear();
  for (Element* b : ActionChoise) {
    Element* answer = b ? b->Find("Answer") : nullptr;
    answerLooks_.push_back(answer ? answer->EnsureText().fontSize : 0);
  }
}

void SayDialog::ApplyReading(const ReadingPrefs& prefs) {
  if (!readingApplied_) TakePanelLooks();
  readingApplied_ = true;
  reading_ = prefs;
  if (prefs.LettersPerSecond() <= 0) CompleteReveal();
  const float k = prefs.TextScale();
  for (const PanelLook& look : looks_) {
    // Larger letters take more room: the name and the text grow, and the panel grows upwards so
    // its foot stays where it was.
    float grown = 0;
    if (look.name) {
      look.name->size = {look.nameSize.x, look.nameSize.y * k};
      Text& name = look.name->EnsureText();
      name.fontSize = look.nameFont * k;
      name.color = !prefs.highContrast ? look.nameColor : look.panel == panelDialogGG ? kWhite : kNameHighContrast;
      grown += look.name->size.y - look.nameSize.y;
    }
    look.text->position = {look.textPosition.x, look.textPosition.y + grown};
    look.text->size = {look.textSize.x, look.textSize.y * k};
    Text& text = look.text->EnsureText();
    text.fontSize = look.textFont * k;
    text.color = prefs.highContrast ? kWhite : look.textColor;
    grown += look.text->size.y - look.textSize.y;
    look.panel->size = {look.panelSize.x, look.panelSize.y + grown};
    look.panel->position = {look.panelPosition.x, look.panelPosition.y - grown};
    Color panel = look.panelColor;
    if (prefs.highContrast) panel = look.panel == panelDialogGG ? kPanelGGHighContrast : kPanelHighContrast;
    look.panel->EnsurePicture().color = panel;
  }
  float highestTop = 1e9f;
  for (const PanelLook& look : looks_) highestTop = std::min(highestTop, look.panel->position.y);
  if (printObject) printObject->position.y = std::min(printLook_.y, highestTop - kPrintGap - printObject->size.y);
  for (std::size_t i = 0; i < answerLooks_.size() && i < ActionChoise.size(); ++i)
    if (Element* answer = ActionChoise[i] ? ActionChoise[i]->Find("Answer") : nullptr)
      answer->EnsureText().fontSize = answerLooks_[i] * k;
  if (componentTitle && componentTitle->picture && !_title.empty())
    componentTitle->picture->color.a = prefs.highContrast ? kTitlePlateAlphaHighContrast : kTitlePlateAlpha;
  // Letters of another size fill a page differently: the page on screen is laid out again.
  if (lineLabel_) ShowPage(lineLabel_, lineText_, pageBegin_);
}

// --- text properties ----------------------------------------------------------------

void SayDialog::SetLabel(Element* label, const std::string& text) {
  if (!label) return;
  label->EnsureText().text = text;
}

void SayDialog::SetTextProperty(std::string& field, Element* label, const std::string& value) {
  field = value;
  SetLabel(label, value);
}

void SayDialog::SetTitle(const std::string& value) {
  SetTextProperty(_title, componentTitle, value);
  // The plate behind the title keeps it legible on a light sky; no title, no plate.
  if (componentTitle && componentTitle->picture)
    componentTitle->picture->color.a =
        value.empty() ? 0 : (reading_.highContrast ? kTitlePlateAlphaHighContrast : kTitlePlateAlpha);
}
void SayDialog::SetTextAuthor(const std::string& value) {
  _textAuthor = value;
  ShowPage(textAuthor, value, 0);
  StartReveal(textAuthor);
  NoteShown(Panel::kAuthor, textAuthor, "", value);
}
void SayDialog::SetCharacterNameGG(const std::string& value) {
  SetTextProperty(_characterNameGG, characterNameGG, value);
  NoteSpeaker(Panel::kGG, value);
}
void SayDialog::SetTextGG(const std::string& value) {
  _textGG = value;
  ShowPage(textGG, value, 0);
  StartReveal(textGG);
  NoteShown(Panel::kGG, textGG, _characterNameGG, value);
}
void SayDialog::SetCharacterNameHero(const std::string& value) {
  SetTextProperty(_characterNameHero, characterNameHero, value);
  NoteSpeaker(Panel::kHero, value);
}
void SayDialog::SetTextHero(const std::string& value) {
  _textHero = value;
  ShowPage(textHero, value, 0);
  StartReveal(textHero);
  NoteShown(Panel::kHero, textHero, _characterNameHero, value);
}

// --- backlog ----------------------------------------------------------------------------

void SayDialog::NoteShown(Panel panel, Element* label, const std::string& speaker, const std::string& text) {
  // Only what the reader sees: an item's caption set on the hidden narration panel is not a line.
  if (text.empty() || !label || !label->ActiveInHierarchy()) return;
  // The oldest line makes room, so the backlog stays within kBacklogLines.
  if (backlog_.size() >= kBacklogLines) backlog_.pop_front();
  backlog_.push_back({speaker, text});
  lastPanel_ = panel;
  // Panel and step together mark which line a following name belongs to.
  lastStep_ = storyTale ? storyTale->StepsPlayed() : 0;
}

// The step player names the speaker just after the line; an older line keeps the name it had.
void SayDialog::NoteSpeaker(Panel panel, const std::string& speaker) {
  // A name for another panel, or one that comes after the story has moved to a further step,
  // leaves the last entry as it is.
  if (backlog_.empty() || lastPanel_ != panel || lastStep_ != (storyTale ? storyTale->StepsPlayed() : 0)) return;
  backlog_.back().speaker = speaker;
}
void SayDialog::SetTextNote(const std::string& value) { SetTextProperty(_textNote, textPrint, value); }
void SayDialog::SetTextStats(const std::string& value) { SetTextProperty(_textStats, textStats, value); }

// --- typewriter -------------------------------------------------------------------------

int SayDialog::Letters(const std::string& text) {
  int n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A line whose panel was hidden while it was being typed does not count as appearing.
bool SayDialog::Revealing() const { return revealing_ && revealing_->ActiveInHierarchy(); }

// Returns true only when a visible line was cut short, so a caller can tell a finished line from
// one it has just completed.
bool SayDialog::CompleteReveal() {
  if (!Revealing()) return false;
  StopRoutine(reveal_);
  revealing_->EnsureText().revealed = Letters(revealing_->text->text);
  revealing_ = nullptr;
  return true;
}

// One line is typed at a time: revealing_ and reveal_ belong together, and a line still running is
// finished before the next takes them over.
void SayDialog::StartReveal(Element* label) {
  if (!label) return;
  if (revealing_) {
    // A line replaced while appearing: the one before shows whole, wherever it still stands.
    StopRoutine(reveal_);
    revealing_->EnsureText().revealed = Letters(revealing_->text->text);
    revealing_ = nullptr;
  }
  Text& text = label->EnsureText();
  const float speed = reading_.LettersPerSecond();
  // Instant, or a text set on a hidden panel (an item's caption goes elsewhere): drawn as usual.
  if (speed <= 0 || text.text.empty() || !label->ActiveInHierarchy()) {
    // -1 means no limit, unlike 0, which hides the whole line.
    text.revealed = -1;
    return;
  }
  text.revealed = 0;
  // Set before the routine starts, because Reveal clears it when done, and a line of one letter is
  // done in its first pass.
  revealing_ = label;
  reveal_ = StartRoutine(Reveal(label, Letters(text.text), speed));
}

// The count follows the clock and not the frames, so a slow frame catches up. At 30 letters per
// second, half a second gives 1 + 15 = 16 letters.
Routine SayDialog::Reveal(Element* label, int letters, float lettersPerSecond) {
  const double start = Runtime::Current().Time();
  for (;;) {
    const double elapsed = Runtime::Current().Time() - start;
    // The first letter at once, then one every 1/speed seconds.
    const int shown = std::min(letters, 1 + static_cast<int>(elapsed * lettersPerSecond));
    label->EnsureText().revealed = shown;
    if (shown >= letters) break;
    // A running animation: every frame is drawn until the line stands whole, also those that add
    // no letter, so the window keeps its frame rate instead of idling between letters.
    Runtime::Current().RequestDraw();
    co_await NextFrame();
  }
  // Cleared only while it still names this label, so the routine cannot drop the mark of another
  // line.
  if (revealing_ == label) revealing_ = nullptr;
}

// --- pages ----------------------------------------------------------------------------

void SayDialog::ShowPage(Element* label, const std::string& text, std::size_t begin) {
  lineLabel_ = label;
  if (!label) return;
  Text& style = label->EnsureText();
  const Rect box = label->WorldRect();
  const std::string_view rest = std::string_view(text).substr(std::min(begin, text.size()));
  const std::size_t end =
      begin + PageEnd(rest, style, {std::abs(box.w), std::abs(box.h)}, Runtime::Current().services.textMetrics);
  if (&lineText_ != &text) lineText_ = text;
  pageBegin_ = begin;
  pageEnd_ = end;
  std::size_t shownEnd = end;
  while (shownEnd > begin && (text[shownEnd - 1] == ' ' || text[shownEnd - 1] == '\n')) --shownEnd;
  style.text = begin == 0 && end >= text.size() ? text : text.substr(begin, shownEnd - begin);
}

bool SayDialog::MorePages() const {
  return lineLabel_ && lineLabel_->ActiveInHierarchy() && NextPageStart(lineText_, pageEnd_) < lineText_.size();
}

bool SayDialog::NextPage() {
  if (!MorePages()) return false;
  ShowPage(lineLabel_, lineText_, NextPageStart(lineText_, pageEnd_));
  ++pagesTurned_;
  StartReveal(lineLabel_);
  return true;
}

// --- panels ---------------------------------------------------------------------------

void SayDialog::TogglePanelAuthor(bool toggle) { SetActiveIf(panelDialogAuthor, toggle); }
void SayDialog::TogglePanelHero(bool toggle) { SetActiveIf(panelDialogHero, toggle); }
void SayDialog::TogglePanelGG(bool toggle) { SetActiveIf(panelDialogGG, toggle); }

void SayDialog::TogglePanelNote(bool toggle) {
  SetActiveIf(imagePrint, toggle);
  SetActiveIf(textPrint, toggle);
  if (!toggle) {
    // The next note starts from transparent.
    if (imagePrint) imagePrint->EnsurePicture().color = invisible;
    if (textPrint) textPrint->EnsureText().color = {0, 0, 0, 0};
  }
}

// Covers the text panels, the note, the currency labels and the shop. The answer buttons are not
// touched; HideButton puts those away.
void SayDialog::ClearAllDialog() {
  TogglePanelAuthor(false);
  TogglePanelHero(false);
  TogglePanelGG(false);
  TogglePanelNote(false);
  SetActiveIf(scoreUI, false);
  SetActiveIf(shopPanel, false);
}

// --- choice menu --------------------------------------------------------------------------

void SayDialog::ActionSelection(const std::vector<::fw::Step*>& stepConns) {
  VariableManager* vm = VariableManager::Instance();
  if (vm) vm->CoinsUpdateUI();
  // With no answers the menu is left as it stands; buttons already shown are not hidden.
  if (stepConns.empty()) return;
  if (stepConns.size() > ActionChoise.size())
    LogWarning("Choice menu: " + std::to_string(stepConns.size()) + " answers for " +
               std::to_string(ActionChoise.size()) + " buttons; the rest are not shown");
  // Up to three answers are 200 high and start at 0, 220 and 440; four or more shrink to 170 and
  // start at 0, 190, 380 and so on, so that a full menu fits its box.
  const float height = stepConns.size() <= 3 ? 200.0f : 170.0f;
  const std::size_t count = std::min(stepConns.size(), ActionChoise.size());
  float y = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Element* button = ActionChoise[i];
    ::fw::Step* follower = stepConns[i];
    auto* choice = button ? button->GetComponent<ButtonChoise>() : nullptr;
    // A skipped entry leaves no gap, because y moves on only after a button has been placed.
    if (!choice || !follower) continue;
    button->SetActive(true);
    button->size.y = height;
    button->position.y = y;
    y += height + 20;

    // The player's name replaces the marker in the label alone; the step's own text is unchanged.
    SetLabel(choice->AnswerText, ReplaceAll(follower->Text, "NameGG", vm ? vm->playerName : std::string()));
    choice->blockId = follower->Id;
    // A step with no connections points to itself.
    choice->nextblockId = follower->Conns.empty() ? follower->Id : follower->Conns.front();
    choice->step = follower;
    choice->CostValue = follower->Cost;

    Element* background = button->Child(0);
    Element* shadow = background ? background->Child(0) : nullptr;
    Text* answer = choice->AnswerText ? &choice->AnswerText->EnsureText() : nullptr;
    if (choice->CostValue <= 0) {
      SetActiveIf(choice->Cost, false);
      if (background) background->EnsurePicture().image = freeAction;
      if (shadow) shadow->EnsurePicture().color = {181 / 255.0f, 44 / 255.0f, 107 / 255.0f, 0.5f};
      if (answer) answer->marginLeft = answer->marginTop = answer->marginRight = answer->marginBottom = 0;
    } else {
      // The price is dropped when hearts are free or when this step is listed in PaysStep.
      bool waived = vm && vm->coinsFree;
      if (vm)
        for (const auto& pay : vm->PaysStep)
          if (pay.Step == follower->Id) waived = true;
      if (waived) {
        SetActiveIf(choice->Cost, false);
        SetLabel(choice->CostText, "");
        // The tap reads this value, so with 0 here nothing is taken and SaveSteps is given a cost
        // of 0.
        choice->CostValue = 0;
      } else {
        SetActiveIf(choice->Cost, true);
        SetLabel(choice->CostText, std::to_string(choice->CostValue));
        // An answer the player cannot pay for now is marked before it is tapped.
        if (choice->Cost)
          choice->Cost->EnsurePicture().color =
              vm && vm->coins >= choice->CostValue ? kCostAffordable : kCostUnaffordable;
      }
      // A waived answer keeps the paid background and margin; only its price marker is gone.
      if (background) background->EnsurePicture().image = paidAction;
      if (shadow) shadow->EnsurePicture().color = {188 / 255.0f, 150 / 255.0f, 58 / 255.0f, 0.5f};
      if (answer) {
        answer->marginLeft = answer->marginTop = answer->marginBottom = 0;
        // Keeps the answer clear of the price marker. The label ends at 40 + 820 = 860, so its
        // text stops at 640, while the marker starts at 700.
        answer->marginRight = 220;
      }
      // One paid answer is enough to show the balance; HideButton hides it again with the menu.
      SetActiveIf(scoreUI, true);
      if (vm) vm->CoinsUpdateUI();
    }
  }
}

std::string SayDialog::ShortfallText(int32_t cost, int32_t have) {
  // A negative balance counts as 0, and at least 1 is reported as missing. A cost of 30 with 12 in
  // hand gives 18; with -5 in hand it gives 30.
  const int32_t missing = std::max(1, cost - std::max(0, have));
  return "Нужно " + std::to_string(cost) + " ♥, у тебя " + std::to_string(std::max(0, have)) +
         ".\nНе хватает: " + std::to_string(missing) + " ♥.\n\nСердца есть в магазине, а за видео дают 3 ♥.";
}

void SayDialog::ShowShortfall(int32_t cost, int32_t have) {
  SetLabel(shopMessage, ShortfallText(cost, have));
  SetActiveIf(shopPanel, true);
}

void SayDialog::HideButton() {
  for (Element* button : ActionChoise) SetActiveIf(button, false);
  SetActiveIf(scoreUI, false);
}

// --- notices ----------------------------------------------------------------------------------

void SayDialog::StatsShowWindow(const std::string& Action, const std::string& Value, const std::string& Title,
                                const std::string& SearchName, Element* Holder) {
  std::string text = Action + Value + Title;
  if (!statHolder) return;
  // The template stacks the notice by the number of children the holder has at this moment.
  Element* notice = Runtime::Current().Instantiate(statPrefab, *statHolder);
  if (!notice) return;
  auto* show = notice->GetComponent<StatShow>();
  if (!show) show = &notice->AddComponent<StatShow>();
  show->holder = Holder;
  show->SearchName = SearchName;
  show->text = text;
  // StatsShow finds its notice by searching for the text in this name, so the name must contain
  // the text unchanged.
  notice->SetName(text + " (" + SearchName + ")");
  // While this is up, StatsShow holds back and PrintShow delays its note.
  statShow = true;
  statOnScene.push_back(notice);
}

// The text is taken by value because the routine outlives the call, and a reference could dangle
// after the first wait.
Routine SayDialog::StatsShow(std::string text) {
  co_await WaitUntil([this] { return !statShow && !printShow; });
  for (Element* notice : statOnScene) {
    if (notice->name().find(text) == std::string::npos) continue;
    currentStat = notice;
    // The fade belongs to the notice, so it ends with it.
    auto* show = notice->GetComponent<StatShow>();
    Object& owner = show ? static_cast<Object&>(*show) : static_cast<Object&>(*this);
    // The fade takes half of Seconds and the wait below the whole of it, so the notice stands
    // fully visible for the second half.
    owner.StartRoutine(SmoothColor(notice, notice->Child(0), notice->Child(1), notice->Child(2), invisible, visible,
                                   Seconds * 0.5f, false));
    co_await WaitSeconds(Seconds);
    DestoyStat();
    // The loop must end here: DestoyStat has erased an entry from statOnScene, and others may have
    // been added during the wait, so the iteration cannot go on.
    break;
  }
}

// The notice leaves statOnScene before it is destroyed, so CountAdvance does not reach a dead
// element. Without a current notice the call does nothing and statShow stays as it was.
void SayDialog::DestoyStat() {
  if (!currentStat) return;
  std::erase(statOnScene, currentStat);
  if (auto* show = currentStat->GetComponent<StatShow>())
    show->DestroyStat();
  else
    Destroy(currentStat);
  currentStat = nullptr;
  statShow = false;
}

// Passes one advance of the reader to the notices on screen and, while it is up, to the print
// note, which ends itself once its count exceeds 2.
void SayDialog::CountAdvance() {
  for (Element* notice : statOnScene)
    if (notice)
      if (auto* s = notice->GetComponent<StatShow>()) ++s->i;
  if (printShow && printObject)
    if (auto* p = printObject->GetComponent<::fw::PrintShow>()) ++p->i;
}

void SayDialog::PrintShowWindow(const std::string& text) {
  // The plate and the text must be active before the routine fades them in; their colours are left
  // to PrintShow.
  TogglePanelNote(true);
  StartRoutine(PrintShow(text));
}

Routine SayDialog::PrintShow(std::string text) {
  SetTextNote(text);
  // Waits a fixed time for a stat notice to pass, and does not check afterwards whether it has
  // gone.
  if (statShow) co_await WaitSeconds(Seconds);
  printShow = true;
  // The qualified name is needed because the member function PrintShow hides the component type of
  // the same name in this class.
  auto* note = printObject ? printObject->GetComponent<::fw::PrintShow>() : nullptr;
  if (!note) co_return;
  note->sayDialog = this;
  note->Show();
}

// --- colour routines ------------------------------------------------------------------------------

Routine SayDialog::SmoothColor(Element* image, Element* text, Color startColor, Color endColor, float time,
                               bool destroy) {
  if (!image) co_return;
  float elapsed = 0;
  Picture& picture = image->EnsurePicture();
  picture.color = startColor;
  // The text fades with the panel only when the start colour names one of the three states.
  std::optional<Color> textEnd =
      StartTextFade(text, startColor, {{visible, 1, 0}, {invisible, 0, 1}, {halfVisible, 0.5f, 0}});
  const bool textFollows = textEnd.has_value();
  // Kept in a member of its own, apart from endTextStatColor, so a note and a stat notice can fade
  // at the same time without mixing their targets.
  if (textFollows) endTextPrintColor = *textEnd;
  while (elapsed <= time) {
    float f = Factor(elapsed, time);
    // Each step starts from the colour reached so far, while the factor itself rises, so the fade
    // runs ahead of a straight line. Two passes at 0.5 would leave a quarter of the way, not none.
    // The first pass has factor 0 and changes nothing, unless the time is 0.
    picture.color = Color::Lerp(picture.color, endColor, f);
    // Mixed from the picture's colour of this frame and not from the text's own, so the text
    // starts out in the plate's colour and moves to its own.
    if (textFollows) text->EnsureText().color = Color::Lerp(picture.color, endTextPrintColor, f);
    elapsed += Runtime::Current().DeltaTime();
    co_await NextFrame();
  }
  // The flag destroys no element here; it lowers printShow, which lets a waiting StatsShow go on.
  if (destroy && printShow) printShow = false;
}

Routine SayDialog::SmoothColor(Element* statPrefab, Element* image, Element* statIcon, Element* text, Color startColor,
                               Color endColor, float time, bool /*destroy*/) {
  (void)statPrefab;
  if (!image) co_return;
  float elapsed = 0;
  image->EnsurePicture().color = startColor;
  if (statIcon) statIcon->EnsurePicture().color = startColor;
  // Two states are known here, not three: a start at halfVisible moves the background and the icon
  // but not the text.
  std::optional<Color> textEnd = StartTextFade(text, startColor, {{visible, 1, 0}, {invisible, 0, 1}});
  const bool textFollows = textEnd.has_value();
  if (textFollows) endTextStatColor = *textEnd;
  while (elapsed <= time) {
    float f = Factor(elapsed, time);
    Picture& picture = image->EnsurePicture();
    picture.color = Color::Lerp(picture.color, endColor, f);
    if (statIcon) statIcon->EnsurePicture().color = Color::Lerp(statIcon->EnsurePicture().color, endColor, f);
    if (textFollows) text->EnsureText().color = Color::Lerp(picture.color, endTextStatColor, f);
    elapsed += Runtime::Current().DeltaTime();
    co_await NextFrame();
  }
}

Routine SayDialog::DelayVisible(Element* image, Element* text) {
  // Waiting on the started routine makes this one last as long as the fade, so a caller can wait
  // for its end.
  co_await StartRoutine(SmoothColor(image, text, invisible, halfVisible, Seconds * 0.5f, false));
}

Routine SayDialog::DelayInvisible(Element* image, Element* text) {
  // The last argument makes the fade lower printShow when it is over.
  co_await StartRoutine(SmoothColor(image, text, halfVisible, invisible, Seconds * 0.5f, true));
}

Routine SayDialog::DelayVisible(Element* statPrefab, Element* image, Element* statIcon, Element* text) {
  co_await StartRoutine(SmoothColor(statPrefab, image, statIcon, text, invisible, visible, Seconds * 0.5f, false));
}

Routine SayDialog::DelayInvisible(Element* statPrefab, Element* image, Element* statIcon, Element* text) {
  co_await StartRoutine(SmoothColor(statPrefab, image, statIcon, text, visible, invisible, Seconds * 0.5f, false));
}

void SayDialog::ChangeColor(Element* image, Color endColor) { StartRoutine(ChangeColorRoutine(image, endColor)); }

Routine SayDialog::ChangeColorRoutine(Element* image, Color endColor) {
  if (!image) co_return;
  // Read before the first fade starts, as that fade overwrites it; it is the colour to return to.
  Color defaultColor = image->EnsurePicture().color;
  StartRoutine(SmoothColor(image, nullptr, defaultColor, endColor, 1, false));
  // Counted from the start of the first fade and not from its end, because that fade is started
  // without being waited for.
  co_await WaitSeconds(Seconds);
  StartRoutine(SmoothColor(image, nullptr, endColor, defaultColor, 1, false));
}

}  // namespace fw
