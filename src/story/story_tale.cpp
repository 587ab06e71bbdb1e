#include "story/story_tale.h"

// The phases of the step player and the functions that move it between them:
//
//   Loading --ShowLastStep--> the first advance
//
//   An advance (PlayStoryScene) leaves the player in one of these:
//     Reading       ShowLine, PresentByType (an item, a background), EndEnterName
//     Choosing      BranchPoint (the heroine's branch point with free answers)
//     Naming        GetName (a name-entry step)
//     Dressing      DressingRoutine (a dressing step with outfits; the room opens a second later)
//     Fading        FadeBeforeFollower (the advance after a fade-marked step)
//     Ended         LeaveForLibrary (the advance after the end step)
//     ContentError  TakeStepUnderCursor, ShowLine, MoveOn, DressingRoutine, and a run of silent
//                   steps past kMaxNestedPlays (PlayStoryScene)
//
//   Reading, Choosing, Dressing, Fading, ContentError --PlayStoryScene--> the next advance:
//     a tap, a choice (ButtonChoise), leaving the dressing room (Narrative), the end of the fade
//     pause (DelayUnderPlayStory); a tap on a step that stopped with a content error plays it again,
//     without its effects, which it applied once, and reports it only on the first such tap.
//   Naming --EndEnterName--> Reading.
//   Start --> Unwired when the screen lacks the server client, the stage or the panels.
//
// A nested advance (an empty step, a silent branch point, a dressing step without outfits) sets the
// phase itself; the advance it interrupted returns without setting it again.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/log.h"
#include "platform/runtime.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story/text_util.h"

namespace fw {

using story_text::Contains;

namespace {

// Silent steps played one inside another; a longer run is a loop in the document.
constexpr int kMaxNestedPlays = 200;

std::string_view TrimSet(const std::array<char, 8>& chars) { return std::string_view(chars.data(), chars.size()); }

void SetText(Element* label, const std::string& text) {
  if (label) label->EnsureText().text = text;
}

void SetActive(Element* element, bool active) {
  if (element) element->SetActive(active);
}

}  // namespace

// --- phase ---

const char* StoryTale::NameOf(Phase p) {
  switch (p) {
    case Phase::kLoading:
      return "loading";
    case Phase::kReading:
      return "reading";
    case Phase::kChoosing:
      return "choosing";
    case Phase::kNaming:
      return "naming";
    case Phase::kDressing:
      return "dressing";
    case Phase::kFading:
      return "fading";
    case Phase::kEnded:
      return "ended";
    case Phase::kContentError:
      return "content error";
    case Phase::kUnwired:
      return "unwired";
  }
  return "?";
}

bool StoryTale::CheckPhase(unsigned allowed, const char* operation) const {
  if (allowed & Bit(phase_)) return true;
  const std::string message = std::string("Story: ") + operation + " called while " + NameOf(phase_) + " (at step " +
                              std::to_string(step ? step->Id : 0) +
                              "); this is a fault of the step player, not of the series";
  LogError(message);
#ifndef NDEBUG
  std::fprintf(stderr, "%s\n", message.c_str());  // the log may not echo; the reason must show
  std::abort();
#endif
  return phase_ != Phase::kUnwired;
}

bool StoryTale::Wired() const {
  if (!parseJson)
    LogError(
        "Story: the reader screen has no server client; add a ParseJson to the screen before it starts, or set "
        "StoryTale::parseJson");
  if (!narrative)
    LogError(
        "Story: the reader screen has no stage; add a Narrative to the screen before it starts, or set "
        "StoryTale::narrative");
  if (!sayDialog)
    LogError(
        "Story: the reader screen has no dialogue panels; add a SayDialog to the screen before it starts, or set "
        "StoryTale::sayDialog");
  return parseJson && narrative && sayDialog;
}

// --- helpers ---

bool StoryTale::ValidCursor() const {
  return blockNumber >= 0 && static_cast<std::size_t>(blockNumber) < Steps().size();
}

void StoryTale::Track(RoutineRef ref) {
  std::erase_if(running_, [](const RoutineRef& r) { return !r.Running(); });
  if (ref.Running()) running_.push_back(ref);
}

bool StoryTale::Busy() const {
  for (const RoutineRef& r : running_)
    if (r.Running()) return true;
  return false;
}

ConditionEvaluator StoryTale::Evaluator() {
  ConditionWorld world;
  if (auto* vm = VariableManager::Instance())
    for (const VariableRef& v : vm->LocalVariable)
      if (v) world.variables.push_back(v.get());
  if (auto* sd = StorageData::Instance()) {
    world.faceNum = sd->faceNum;
    world.decorationNum = sd->decorationNum;
    world.dressNum = sd->dressNum;
    world.hairNum = sd->hairNum;
  }
  // The stage figures, in the order of the document's characters.
  const std::vector<StageFigure> figures = narrative->Figures();
  for (const Hero& hero : Heroes())
    for (const StageFigure& figure : figures)
      if (figure.Id == hero.Id) {
        world.figureNames.push_back(figure.Name);
        break;
      }
  return ConditionEvaluator(std::move(world));
}

// --- lifecycle ---

void StoryTale::Start() {
  CheckPhase(Bit(Phase::kLoading), "Start");
  auto& rt = Runtime::Current();
  if (!parseJson) parseJson = rt.FindObjectOfType<StoryServer>();
  if (!narrative) narrative = rt.FindObjectOfType<StoryStage>();
  if (!sayDialog) sayDialog = rt.FindObjectOfType<StoryPanels>();
  if (!Wired()) {
    EnterPhase(Phase::kUnwired);
    return;
  }
  StorageData* storage = StorageData::Instance();
  parseJson->GetSeria(storage ? storage->SeriaId : std::string());
  Track(StartRoutine(ShowLastStep()));
  parseJson->GetPlayerData();
}

// --- resuming ---

Routine StoryTale::ShowLastStep() {
  co_await WaitSeconds(3);
  co_await WaitUntil([this] {
    StoryLoading* loading = StoryLoading::Instance();
    return loading && loading->ProgressLoadImage >= 95 && !Steps().empty();
  });
  StorageData* storage = StorageData::Instance();
  if (storage && storage->isReset) {
    blockNumber = FindNextBlock(storage->startSerie.Session.FirstStep);
    storage->isReset = false;
  } else {
    int32_t saved = parseJson->startSerie.Session.Step;
    if (saved == 0) {
      if (storage && storage->firstStep != 0) blockNumber = FindNextBlock(storage->firstStep);
    } else {
      blockNumber = FindNextBlock(saved);
      // The background of the saved step is restored from the "screen" marker.
      if (std::optional<std::string> screen = SavedScreen()) {
        co_await WaitSeconds(0.5);
        narrative->SetBackground(story_text::IntOrZero(*screen));
      }
    }
  }
  PlayStoryScene(false);
}

// The first "screen" marker of the session that names a background of the series. Its starting
// value "1" is the series' first background too, so a reading resumed before any other one shows it.
std::optional<std::string> StoryTale::SavedScreen() const {
  if (auto* vm = VariableManager::Instance())
    for (const VariableRef& v : vm->LocalVariable) {
      if (!v || v->Name != "screen") continue;
      const int32_t id = story_text::IntOrZero(v->Value);
      for (const auto& background : parseJson->seriaData.Backgrounds)
        if (background.Id == id) return v->Value;
    }
  return std::nullopt;
}

// --- advancing ---

void StoryTale::PlayStoryScene(bool SaveStep) {
  constexpr unsigned kMayAdvance = Bit(Phase::kLoading) | Bit(Phase::kReading) | Bit(Phase::kChoosing) |
                                   Bit(Phase::kDressing) | Bit(Phase::kFading) | Bit(Phase::kContentError);
  if (!CheckPhase(kMayAdvance, "PlayStoryScene")) return;
  if (nestedPlays_ >= kMaxNestedPlays) {
    LogError("Story: more than " + std::to_string(kMaxNestedPlays) + " silent steps in a row at step " +
             std::to_string(step ? step->Id : 0));
    // The silent branch point that asked for this play must not go on as a shown one.
    EnterPhase(Phase::kContentError);
    return;
  }
  ++nestedPlays_;
  struct Depth {
    int& n;
    ~Depth() { --n; }
  } depth{nestedPlays_};

  // A step that stopped with a content error is still under the cursor.
  const bool again = phase_ == Phase::kContentError && step && ValidCursor() && &Steps()[blockNumber] == step;
  CountAdvanceAndReport(SaveStep && !(again && errorStepReported_));
  errorStepReported_ = again;
  if (EndSeria) {
    LeaveForLibrary();
    return;
  }
  if (FadePlay) {
    FadeBeforeFollower();
    return;
  }
  // Notices and the red flash of a choice last less while many changes wait to be shown.
  sayDialog->Seconds = relationships.size() + stats.size() < 4 ? 3.0f : 1.0f;
  HideDialogPanels();
  if (!TakeStepUnderCursor()) return;
  // Effects first: they set the emotion, outfits and the fade before the step is shown.
  if (!again) Out(step);
  sayDialog->SetTitle("");
  if (PresentByType() && !ShowLine()) return;
  MoveOn();
  // A step that shows nothing moves straight on.
  if (step->Hero.empty() && step->Text.empty() && step->Type == kStepOrdinary) PlayStoryScene(false);
}

void StoryTale::CountAdvanceAndReport(bool SaveStep) {
  sayDialog->CountAdvance();
  // The item picture goes; the new step sets its own emotion.
  narrative->SetItem("0", false);
  emotionOnStep = "";
  if (step && SaveStep) parseJson->SaveSteps(step->Id, step->Type, step->Cost);
}

void StoryTale::LeaveForLibrary() {
  EndSeria = false;
  if (StoryLoading* loading = StoryLoading::Instance()) loading->LoadMainMenu();
  EnterPhase(Phase::kEnded);
}

void StoryTale::FadeBeforeFollower() {
  HideDialogPanels();
  FadePlay = false;
  if (StoryLoading* loading = StoryLoading::Instance()) loading->FadeEffect();
  EnterPhase(Phase::kFading);
  Track(StartRoutine(DelayUnderPlayStory(1)));
}

bool StoryTale::TakeStepUnderCursor() {
  if (!ValidCursor()) {
    LogError("Story: step cursor " + std::to_string(blockNumber) + " is outside the steps (at step " +
             std::to_string(step ? step->Id : 0) + ")");
    EnterPhase(Phase::kContentError);
    return false;
  }
  step = &Steps()[blockNumber];
  ++stepsPlayed_;
  return true;
}

// Does what the step's type asks; true when the step is then shown as a line.
bool StoryTale::PresentByType() {
  switch (step->Type) {
    case kStepTitled:
      sayDialog->SetTitle(step->Title);
      return true;
    case kStepDressing:
      Track(StartRoutine(DressingRoutine()));
      return false;
    case kStepNameEntry:
      GetName();
      return false;
    case kStepItem:
      narrative->SetItem(step->Item, true);
      // The step's text is the item's caption, also when an advance plays the step.
      SetText(narrative->ItemName(), step->Text);
      narrative->ClearHero();
      EnterPhase(Phase::kReading);
      return false;
    case kStepBackground:
      SetupBackground();
      EnterPhase(Phase::kReading);
      return false;
    case kStepEnd:
      EndSeria = true;
      return true;
    default:
      return true;
  }
}

// Shows the step's text with its background and speaker; true when the cursor moves on as usual,
// false when the advance stops here (a branch point, the end step, a nested play, a content error).
bool StoryTale::ShowLine() {
  if (VariableManager* vm = VariableManager::Instance())
    step->Text = story_text::ReplaceAll(step->Text, "NameGG", vm->playerName);
  SetupBackground();
  switch (SetupHero()) {
    case HeroSetup::kUnknownSpeaker:
      EnterPhase(Phase::kContentError);
      skipSearch = false;  // stay on this step
      return false;
    case HeroSetup::kPlayedFollower:
      // The inner advance moved the cursor and showed everything (or was refused as a loop), so
      // this one ends here; the next advance moves as usual.
      skipSearch = false;
      return false;
    case HeroSetup::kSpoken:
    case HeroSetup::kNarrated:
    case HeroSetup::kNothing:
      break;
  }
  EnterPhase(Phase::kReading);
  if (step->Conns.size() < 2) return !EndSeria;
  BranchPoint();
  return false;
}

void StoryTale::MoveOn() {
  if (skipSearch) {
    skipSearch = false;  // a nested play moved the cursor already
    return;
  }
  if (!ValidCursor()) {
    LogError("Story: step cursor " + std::to_string(blockNumber) + " is outside the steps (at step " +
             std::to_string(step->Id) + ")");
    EnterPhase(Phase::kContentError);
    return;
  }
  const ::fw::Step& under = Steps()[blockNumber];
  if (under.Conns.empty()) {
    LogError("Story: step " + std::to_string(under.Id) + " has no follower");
    EnterPhase(Phase::kContentError);
    return;
  }
  blockNumber = FindNextBlock(under.Conns.front());
}

void StoryTale::BranchPoint() {
  auto& steps = Steps();
  const std::string heroine = HeroineId();
  ::fw::Step& under = steps[blockNumber];
  if (!heroine.empty() && under.Hero == heroine) {
    std::vector<::fw::Step*> free, conditional;
    for (int32_t id : step->Conns) {
      ::fw::Step* follower = &steps[FindNextBlock(id)];
      (follower->In.empty() ? free : conditional).push_back(follower);
    }
    blockNumber = FindNextBlock(In(conditional));
    if (!free.empty()) {
      sayDialog->ActionSelection(free);
      SetActive(narrative->PlayStoryButton(), false);
      EnterPhase(Phase::kChoosing);
    }
    return;
  }
  // Narration or another character's line: the next advance replays it as the heroine's
  // silent line, which offers the choices.
  under.Hero = heroine;
  under.Text = "...";
}

std::string StoryTale::HeroineId() const {
  if (std::optional<StageFigure> figure = narrative->Heroine()) return std::to_string(figure->Id);
  for (const Hero& hero : Heroes())
    if (hero.Type == 1) return std::to_string(hero.Id);
  return {};
}

std::string StoryTale::HeroineTitle() const {
  if (std::optional<StageFigure> figure = narrative->Heroine()) return figure->Title;
  for (const Hero& hero : Heroes())
    if (hero.Type == 1) return hero.Title;
  return {};
}

const Hero* StoryTale::FindHero(const std::string& heroId) const {
  for (const Hero& hero : Heroes())
    if (std::to_string(hero.Id) == heroId) return &hero;
  return nullptr;
}

void StoryTale::HideDialogPanels() {
  sayDialog->TogglePanelAuthor(false);
  sayDialog->TogglePanelHero(false);
  sayDialog->TogglePanelGG(false);
}

int32_t StoryTale::FindNextBlock(int32_t connsId) const { return parseJson->seriaData.StepCursor(connsId); }

void StoryTale::SetupBackground() { SetupBackgroundOf(step); }

void StoryTale::SetupBackgroundOf(const ::fw::Step* s) {
  if (!s || s->Bg == 0) return;
  narrative->SetBackground(s->Bg);
  if (auto* vm = VariableManager::Instance()) vm->AddChangeVariable("screen", std::to_string(s->Bg), 0);
}

StoryTale::HeroSetup StoryTale::SetupHero() {
  if (!CheckPhase(~Bit(Phase::kUnwired), "SetupHero") || !step) return HeroSetup::kNothing;
  if (!step->Hero.empty()) return ShowSpeaker();
  if (!step->Text.empty()) {
    narrative->ClearHero();
    if (step->Type == kStepItem) {
      sayDialog->TogglePanelAuthor(false);
      SetText(narrative->ItemName(), step->Text);
    } else {
      sayDialog->TogglePanelAuthor(true);
    }
    sayDialog->SetTextAuthor(step->Text);
    return HeroSetup::kNarrated;
  }
  if (step->Conns.size() < 2) return HeroSetup::kNothing;
  // A silent branch point: resolved by conditions alone.
  auto& steps = Steps();
  std::vector<::fw::Step*> followers;
  for (int32_t id : step->Conns) followers.push_back(&steps[FindNextBlock(id)]);
  blockNumber = FindNextBlock(In(followers));
  PlayStoryScene(false);
  skipSearch = true;
  return HeroSetup::kPlayedFollower;
}

// A character's line: the panel of the heroine or of another character, and the figure.
StoryTale::HeroSetup StoryTale::ShowSpeaker() {
  sayDialog->SetTextHero("");
  sayDialog->SetTextAuthor("");
  sayDialog->SetTextGG("");
  const Hero* speaker = FindHero(step->Hero);
  if (!speaker) {
    LogError("Story: step " + std::to_string(step->Id) + " names no character with Hero \"" + step->Hero + "\"");
    return HeroSetup::kUnknownSpeaker;
  }
  if (speaker->Type == 1) {
    VariableManager* vm = VariableManager::Instance();
    sayDialog->TogglePanelGG(true);
    sayDialog->SetTextGG(step->Text);
    sayDialog->SetCharacterNameGG(vm ? vm->playerName : std::string());
  } else if (speaker->Type == 0) {
    sayDialog->TogglePanelHero(true);
    sayDialog->SetTextHero(step->Text);
    sayDialog->SetCharacterNameHero(speaker->Title);
  } else {
    return HeroSetup::kNothing;
  }
  narrative->SetHero(speaker->Id, emotionOnStep);
  return HeroSetup::kSpoken;
}

// --- naming ---

void StoryTale::GetName() {
  sayDialog->TogglePanelGG(false);
  sayDialog->TogglePanelHero(false);
  sayDialog->TogglePanelAuthor(false);
  SetActive(sayDialog->EnterNamePanel(), true);
  SetActive(narrative->PlayStoryButton(), false);
  std::string hint = HeroineTitle();
  if (Element* field = sayDialog->InputField()) {
    if (field->input) {
      field->input->hint = hint;
      // Resumed at this step after she was named: the name given stands in the field.
      if (const std::string named = GivenName(); !named.empty()) field->input->text = named;
      field->input->focused = true;
    }
    if (Element* hintLabel = field->Child(2)) SetText(hintLabel, hint);
  }
  EnterPhase(Phase::kNaming);
}

std::string StoryTale::GivenName() const {
  VariableManager* vm = VariableManager::Instance();
  if (!vm || vm->playerName.empty() || !parseJson) return {};
  for (const auto& v : parseJson->seriaData.Variables)
    if (v.Set == "Names") return vm->playerName == v.Default ? std::string() : vm->playerName;
  return vm->playerName;
}

void StoryTale::EndEnterName() {
  // The name-entry step may also have stopped the advance with a content error (no follower).
  if (!CheckPhase(Bit(Phase::kNaming) | Bit(Phase::kContentError), "EndEnterName")) return;
  std::string name;
  if (Element* field = sayDialog->InputField(); field && field->input) name = story_text::TrimSpace(field->input->text);
  if (name.empty()) name = HeroineTitle();
  sayDialog->TogglePanelAuthor(true);
  sayDialog->SetTextAuthor(name + "...");
  SetActive(sayDialog->EnterNamePanel(), false);
  SetActive(narrative->PlayStoryButton(), true);
  if (auto* vm = VariableManager::Instance()) {
    vm->playerName = name;
    vm->SetName();
  }
  EnterPhase(Phase::kReading);
}

// --- conditions ---

int32_t StoryTale::In(const std::vector<::fw::Step*>& _stepConns) { return Evaluator().In(_stepConns); }
bool StoryTale::InParser(const std::string& stepIn) { return Evaluator().InParser(stepIn); }
bool StoryTale::DetermRelationship(Conditions& conditions) { return Evaluator().DetermRelationship(conditions); }
bool StoryTale::DetermStats(Conditions& conditions) { return Evaluator().DetermStats(conditions); }

// --- routines ---

Routine StoryTale::DressingRoutine() {
  ::fw::Step* dressing = step;
  if (!dressing) co_return;
  if (!dressing->Outfits.empty()) {
    EnterPhase(Phase::kDressing);
    if (StoryLoading* loading = StoryLoading::Instance()) loading->FadeEffect();
    // A tap under the fade would play the follower before the room has even opened.
    SetActive(narrative->PlayStoryButton(), false);
    co_await WaitSeconds(1);
    const Hero* hero = FindHero(dressing->Hero);
    if (!hero) {
      LogError("Story: dressing step " + std::to_string(dressing->Id) + " names no character with Hero \"" +
               dressing->Hero + "\"");
      SetActive(narrative->PlayStoryButton(), true);
      EnterPhase(Phase::kContentError);
      co_return;
    }
    narrative->Dressing(dressing->Outfits, hero->Name);
    SetupBackgroundOf(dressing);
    EnterPhase(Phase::kDressing);
    co_return;
  }
  if (dressing->Conns.empty()) {
    LogError("Story: step " + std::to_string(dressing->Id) + " has no follower");
    co_return;
  }
  blockNumber = FindNextBlock(dressing->Conns.front());
  PlayStoryScene(true);
  skipSearch = true;
}

Routine StoryTale::DelayUnderPlayStory(float time) {
  SetActive(narrative->PlayStoryButton(), false);
  co_await WaitSeconds(time);
  SetActive(narrative->PlayStoryButton(), true);
  CheckPhase(Bit(Phase::kFading), "the end of the fade pause");
  PlayStoryScene(false);
}

void StoryTale::Out(::fw::Step* _step) { Track(StartRoutine(_Out(_step))); }

Routine StoryTale::_Out(::fw::Step* _step) {
  if (!_step) co_return;
  if (!_step->Out.empty()) {
    if (Contains(_step->Out, "//fade") || Contains(_step->Out, "//Fade")) {
      FadePlay = true;
      _step->Out = story_text::RemoveAll(story_text::RemoveAll(_step->Out, "//fade"), "//Fade");
    }
    if (Contains(_step->Out, "print") && !delay) Track(StartRoutine(PrintOut(_step, OutParserStruct{}, "print")));
  }
  const std::string& out = _step->Out;
  if (out.empty() || out == " " || out == "  " || out == "   ") co_return;

  VariableManager* vm = VariableManager::Instance();
  OutParser parser(out);
  for (const OutParserStruct& effect : parser.getOutChanges()) ApplyEffect(effect, vm);
  for (const OutParserStruct& effect : std::vector<OutParserStruct>(relationships)) {
    Track(StartRoutine(PrintOut(_step, effect, "relationship")));
    RemoveOne(relationships, effect);
  }
  for (const OutParserStruct& effect : std::vector<OutParserStruct>(stats)) {
    Track(StartRoutine(PrintOut(_step, effect, "stat")));
    RemoveOne(stats, effect);
  }
}

// One effect of a step: the emotion, an outfit layer, or a variable; stat and relationship changes
// wait in `stats` and `relationships` for their notices.
void StoryTale::ApplyEffect(const OutParserStruct& effect, VariableManager* vm) {
  const std::string& key = effect.VarKey;
  if (key == "emotion") {
    emotionOnStep = "emotion" + effect.Value;
  } else if (key == "face") {
    narrative->SetFace(effect.Value, effect.ClassKey);
  } else if (key == "dress") {
    narrative->SetDress(effect.ClassKey, effect.Value);
  } else if (key == "hair") {
    narrative->SetHair(effect.Value);
  } else if (key == "decoration") {
    Log("Set Decoration" + effect.Value);
    narrative->SetDecoration(effect.Value, effect.ClassKey);
  } else if (key == "screen") {
    // the background marker is written by the step player alone
  } else if (effect.ClassKey == "Choices") {
    if (Contains(effect.Value, "1") || Contains(effect.Value, "true")) {
      if (vm) vm->AddChangeVariable(key, "1", 0);
    } else if (Contains(effect.Value, "0") || Contains(effect.Value, "false")) {
      if (vm) vm->AddChangeVariable(key, "0", 0);
    }
  } else if (effect.ClassKey == "Stats") {
    stats.push_back(effect);
  } else if (effect.ClassKey == "Relationship") {
    if (vm) vm->AddRelationshipVariable(key, effect.ClassKey, effect.Action, effect.Value);
    relationships.push_back(effect);
  } else {
    if (vm) vm->AddChangeVariable(key, effect.Value, 0);
    if (effect.ClassKey == "Process") Log("new ClassKey");
  }
}

void StoryTale::RemoveOne(std::vector<OutParserStruct>& list, const OutParserStruct& effect) {
  auto it = std::find(list.begin(), list.end(), effect);
  if (it != list.end()) list.erase(it);
}

Routine StoryTale::PrintOut(::fw::Step* _step, OutParserStruct outParser, std::string param) {
  if (!_step) co_return;
  Log(_step->Out);
  if (_step->Out.empty()) co_return;
  StoryPanels* dialog = sayDialog;
  // Only ever set here: another notice routine may still be waiting with it set.
  if (dialog->printShow || dialog->statShow) delay = true;

  if (param == "print") {
    _original = _step->Out;
    if (auto split = story_text::SplitPrintNote(_original, TrimSet(charsToTrim))) {
      _new = split->note;
      dialog->PrintShowWindow(_new);
      _step->Out = split->rest;
      if (dialog->printShow) co_await WaitWhile([dialog] { return dialog->printShow; });
    }
  }
  if (param == "relationship" && (outParser.Action == "plus" || outParser.Action == "minus")) {
    for (const Hero& hero : Heroes()) {
      if (Contains(outParser.VarKey, hero.Name)) {
        dialog->StatsShowWindow(hero.Title, (outParser.Action == "plus" ? " + " : " - ") + outParser.Value, "", "",
                                narrative->StatHolder());
        RemoveOne(relationships, outParser);
        break;
      }
    }
  }
  if (dialog->statShow) co_await WaitWhile([dialog] { return dialog->statShow; });
  if (param == "stat") CalcStats(outParser.VarKey, outParser.Action, outParser.Value);
  delay = false;
}

void StoryTale::CalcStats(const std::string& stat, const std::string& action, const std::string& value) {
  if (VariableManager* vm = VariableManager::Instance()) {
    for (Stat& s : vm->stats) {
      if (s.findName != stat) continue;
      int64_t change = story_text::IntOrZero(value);
      int64_t next = s.value;
      if (action == "plus") next += change;
      if (action == "minus") next -= change;
      s.value = static_cast<int32_t>(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX));
      title = s.localizedName;
      vm->AddChangeVariable(stat, std::to_string(s.value), 0);
    }
  }
  std::string sign = story_text::ReplaceAll(story_text::ReplaceAll(action, "plus", "+"), "minus", "-");
  sayDialog->TogglePanelNote(false);
  sayDialog->StatsShowWindow(sign, value + " ", title, stat, narrative->StatHolder());
}

}  // namespace fw
