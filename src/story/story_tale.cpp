#include "story/story_tale.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "assets/loading_helper.h"
#include "dialogue/print_show.h"
#include "dialogue/say_dialog.h"
#include "dialogue/stat_show.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "stage/hero_prefab.h"
#include "stage/narrative.h"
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

// --- helpers ---

std::vector<::fw::Step>* StoryTale::Steps() const { return parseJson ? &parseJson->seriaData.Steps : nullptr; }

const std::vector<Hero>* StoryTale::Heroes() const { return parseJson ? &parseJson->seriaData.Heroes : nullptr; }

bool StoryTale::ValidCursor() const {
  auto* steps = Steps();
  return steps && blockNumber >= 0 && static_cast<std::size_t>(blockNumber) < steps->size();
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
  if (narrative) {
    if (auto* heroes = Heroes()) {
      for (const Hero& hero : *heroes)
        for (HeroPrefab* figure : narrative->heroObject)
          if (figure && figure->Id == hero.Id) {
            world.figureNames.push_back(figure->Name);
            break;
          }
    } else {
      for (HeroPrefab* figure : narrative->heroObject)
        if (figure) world.figureNames.push_back(figure->Name);
    }
  }
  return ConditionEvaluator(std::move(world));
}

// --- lifecycle ---

void StoryTale::Start() {
  auto& rt = Runtime::Current();
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
  if (!narrative) narrative = rt.FindObjectOfType<Narrative>();
  if (!sayDialog) sayDialog = rt.FindObjectOfType<SayDialog>();
  StorageData* storage = StorageData::Instance();
  if (parseJson) parseJson->GetSeria(storage ? storage->SeriaId : std::string());
  Track(StartRoutine(ShowLastStep()));
  if (parseJson) parseJson->GetPlayerData();
}

// --- resuming ---

Routine StoryTale::ShowLastStep() {
  co_await WaitSeconds(3);
  co_await WaitUntil([this] {
    LoadingHelper* loading = LoadingHelper::instance();
    auto* steps = Steps();
    return loading && loading->ProgressLoadImage >= 95 && steps && !steps->empty();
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
      std::optional<std::string> screen;
      if (auto* vm = VariableManager::Instance()) {
        for (const VariableRef& v : vm->LocalVariable) {
          if (v && v->Name == "screen" && v->Value != "1") {
            screen = v->Value;
            break;
          }
        }
      }
      if (screen) {
        co_await WaitSeconds(0.5);
        if (narrative) narrative->SetBackground(story_text::IntOrZero(*screen));
      }
    }
  }
  PlayStoryScene(false);
}

// --- advancing ---

void StoryTale::PlayStoryScene(bool SaveStep) {
  if (nestedPlays_ >= kMaxNestedPlays) {
    LogError("Story: more than " + std::to_string(kMaxNestedPlays) + " silent steps in a row at step " +
             std::to_string(step ? step->Id : 0));
    contentError_ = true;  // the silent branch point that asked for this play must not go on as a shown one
    return;
  }
  ++plays_;
  ++nestedPlays_;
  struct Depth {
    int& n;
    ~Depth() { --n; }
  } depth{nestedPlays_};

  VariableManager* vm = VariableManager::Instance();
  LoadingHelper* loading = LoadingHelper::instance();

  // 1. Notices count advances; Part of their lifetime rule.
  if (sayDialog) {
    for (Element* notice : sayDialog->statOnScene)
      if (notice)
        if (auto* s = notice->GetComponent<StatShow>()) ++s->i;
    if (sayDialog->printShow && sayDialog->printObject)
      if (auto* p = sayDialog->printObject->GetComponent<PrintShow>()) ++p->i;
  }
  // 2-3.
  if (narrative) narrative->SetItem("0", false);
  emotionOnStep = "";
  // 4. Report the step just left.
  if (step && SaveStep && parseJson) parseJson->SaveSteps(step->Id, step->Type, step->Cost);
  // 5.
  if (EndSeria) {
    EndSeria = false;
    if (loading) loading->LoadMainMenu();
    return;
  }
  // 6.
  if (FadePlay) {
    HideDialogPanels();
    FadePlay = false;
    if (loading) loading->FadeEffect();
    Track(StartRoutine(DelayUnderPlayStory(1)));
    return;
  }
  // 7.
  if (sayDialog) sayDialog->Seconds = relationships.size() + stats.size() < 4 ? 3.0f : 1.0f;
  // 8.
  HideDialogPanels();
  // 9.
  if (!ValidCursor()) {
    LogError("Story: step cursor " + std::to_string(blockNumber) + " is outside the steps (at step " +
             std::to_string(step ? step->Id : 0) + ")");
    return;
  }
  auto& steps = *Steps();
  step = &steps[blockNumber];
  ++shows_;
  // 10. Effects first: they set the emotion, outfits and the fade before the step is shown.
  Out(step);
  // 11.
  if (sayDialog) sayDialog->SetTitle("");
  // 12.
  bool show = false;
  switch (step->Type) {
    case kStepTitled:
      if (sayDialog) sayDialog->SetTitle(step->Title);
      show = true;
      break;
    case kStepDressing:
      Track(StartRoutine(DressingRoutine()));
      break;
    case kStepNameEntry:
      GetName();
      break;
    case kStepItem:
      if (narrative) {
        narrative->SetItem(step->Item, true);
        narrative->ClearHero();
      }
      break;
    case kStepBackground:
      SetupBackground();
      break;
    case kStepEnd:
      EndSeria = true;
      show = true;
      break;
    default:
      show = true;
      break;
  }
  if (show) {
    // 13.
    if (vm) step->Text = story_text::ReplaceAll(step->Text, "NameGG", vm->playerName);
    SetupBackground();
    const uint64_t playsBefore = plays_;
    contentError_ = false;
    SetupHero();
    if (contentError_) {
      skipSearch = false;  // a refused nested play moved nothing; the next advance moves as usual
      return;              // stay on this step
    }
    if (plays_ != playsBefore) {
      // A silent branch point played its follower: that inner advance moved the cursor and showed
      // everything, so this one ends here.
      skipSearch = false;
      return;
    }
    if (step->Conns.size() < 2) {
      if (EndSeria) return;
    } else {
      BranchPoint();
      return;
    }
  }
  // 14. Move on.
  if (skipSearch) {
    skipSearch = false;
  } else {
    if (!ValidCursor()) {
      LogError("Story: step cursor " + std::to_string(blockNumber) + " is outside the steps (at step " +
               std::to_string(step->Id) + ")");
      return;
    }
    const ::fw::Step& under = steps[blockNumber];
    if (under.Conns.empty()) {
      LogError("Story: step " + std::to_string(under.Id) + " has no follower");
      return;
    }
    blockNumber = FindNextBlock(under.Conns.front());
  }
  // 15. A step that shows nothing moves straight on.
  if (step->Hero.empty() && step->Text.empty() && step->Type == kStepOrdinary) PlayStoryScene(false);
}

void StoryTale::BranchPoint() {
  auto& steps = *Steps();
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
      if (sayDialog) sayDialog->ActionSelection(free);
      if (narrative) SetActive(narrative->playStoryButton, false);
    }
    return;
  }
  // Narration or another character's line: the next advance replays it as the heroine's
  // silent line, which offers the choices.
  under.Hero = heroine;
  under.Text = "...";
}

std::string StoryTale::HeroineId() const {
  if (narrative && narrative->GGprefab) return std::to_string(narrative->GGprefab->Id);
  if (auto* heroes = Heroes())
    for (const Hero& hero : *heroes)
      if (hero.Type == 1) return std::to_string(hero.Id);
  return {};
}

std::string StoryTale::HeroineTitle() const {
  if (narrative && narrative->GGprefab) return narrative->GGprefab->Title;
  if (auto* heroes = Heroes())
    for (const Hero& hero : *heroes)
      if (hero.Type == 1) return hero.Title;
  return {};
}

void StoryTale::HideDialogPanels() {
  if (!sayDialog) return;
  sayDialog->TogglePanelAuthor(false);
  sayDialog->TogglePanelHero(false);
  sayDialog->TogglePanelGG(false);
}

int32_t StoryTale::FindNextBlock(int32_t connsId) const {
  if (connsId == 0) return 0;
  auto* steps = Steps();
  if (!steps || steps->empty()) return 0;
  for (std::size_t i = 0; i < steps->size(); ++i)
    if ((*steps)[i].Id == connsId) return static_cast<int32_t>(i);
  return static_cast<int32_t>(steps->size() - 1);
}

void StoryTale::SetupBackground() { SetupBackgroundOf(step); }

void StoryTale::SetupBackgroundOf(const ::fw::Step* s) {
  if (!s || s->Bg == 0) return;
  if (narrative) narrative->SetBackground(s->Bg);
  if (auto* vm = VariableManager::Instance()) vm->AddChangeVariable("screen", std::to_string(s->Bg), 0);
}

void StoryTale::SetupHero() {
  if (!step) return;
  VariableManager* vm = VariableManager::Instance();
  if (!step->Hero.empty()) {
    if (sayDialog) {
      sayDialog->SetTextHero("");
      sayDialog->SetTextAuthor("");
      sayDialog->SetTextGG("");
    }
    const Hero* speaker = nullptr;
    if (auto* heroes = Heroes())
      for (const Hero& hero : *heroes)
        if (std::to_string(hero.Id) == step->Hero) {
          speaker = &hero;
          break;
        }
    if (!speaker) {
      LogError("Story: step " + std::to_string(step->Id) + " names no character with Hero \"" + step->Hero + "\"");
      contentError_ = true;
      return;
    }
    if (speaker->Type == 1) {
      if (sayDialog) {
        sayDialog->TogglePanelGG(true);
        sayDialog->SetTextGG(step->Text);
        sayDialog->SetCharacterNameGG(vm ? vm->playerName : std::string());
      }
    } else if (speaker->Type == 0) {
      if (sayDialog) {
        sayDialog->TogglePanelHero(true);
        sayDialog->SetTextHero(step->Text);
        sayDialog->SetCharacterNameHero(speaker->Title);
      }
    } else {
      return;
    }
    if (narrative) narrative->SetHero(speaker->Id, emotionOnStep);
    return;
  }
  if (!step->Text.empty()) {
    if (narrative) narrative->ClearHero();
    if (sayDialog) {
      if (step->Type == kStepItem) {
        sayDialog->TogglePanelAuthor(false);
        if (narrative) SetText(narrative->itemName, step->Text);
      } else {
        sayDialog->TogglePanelAuthor(true);
      }
      sayDialog->SetTextAuthor(step->Text);
    }
    return;
  }
  if (step->Conns.size() >= 2) {
    // A silent branch point: resolved by conditions alone.
    auto& steps = *Steps();
    std::vector<::fw::Step*> followers;
    for (int32_t id : step->Conns) followers.push_back(&steps[FindNextBlock(id)]);
    blockNumber = FindNextBlock(In(followers));
    PlayStoryScene(false);
    skipSearch = true;
  }
}

// --- naming ---

void StoryTale::GetName() {
  if (sayDialog) {
    sayDialog->TogglePanelGG(false);
    sayDialog->TogglePanelHero(false);
    sayDialog->TogglePanelAuthor(false);
    SetActive(sayDialog->enterNamePanel, true);
  }
  if (narrative) SetActive(narrative->playStoryButton, false);
  std::string hint = HeroineTitle();
  if (sayDialog && sayDialog->inputField) {
    Element* field = sayDialog->inputField;
    if (field->input) {
      field->input->hint = hint;
      field->input->focused = true;
    }
    if (Element* hintLabel = field->Child(2)) SetText(hintLabel, hint);
  }
}

void StoryTale::EndEnterName() {
  std::string name;
  if (sayDialog && sayDialog->inputField && sayDialog->inputField->input) name = sayDialog->inputField->input->text;
  if (name.empty()) name = HeroineTitle();
  if (sayDialog) {
    sayDialog->TogglePanelAuthor(true);
    sayDialog->SetTextAuthor(name + "...");
    SetActive(sayDialog->enterNamePanel, false);
  }
  if (narrative) SetActive(narrative->playStoryButton, true);
  if (auto* vm = VariableManager::Instance()) {
    vm->playerName = name;
    vm->SetName();
  }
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
    if (LoadingHelper* loading = LoadingHelper::instance()) loading->FadeEffect();
    co_await WaitSeconds(1);
    const Hero* hero = nullptr;
    if (auto* heroes = Heroes())
      for (const Hero& h : *heroes)
        if (std::to_string(h.Id) == dressing->Hero) {
          hero = &h;
          break;
        }
    if (!hero) {
      LogError("Story: dressing step " + std::to_string(dressing->Id) + " names no character with Hero \"" +
               dressing->Hero + "\"");
      if (narrative) SetActive(narrative->playStoryButton, true);
      co_return;
    }
    if (narrative) narrative->Dressing(dressing->Outfits, hero->Name);
    SetupBackgroundOf(dressing);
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
  if (narrative) SetActive(narrative->playStoryButton, false);
  co_await WaitSeconds(time);
  if (narrative) SetActive(narrative->playStoryButton, true);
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
  for (const OutParserStruct& effect : parser.getOutChanges()) {
    const std::string& key = effect.VarKey;
    if (key == "emotion") {
      emotionOnStep = "emotion" + effect.Value;
    } else if (key == "face") {
      if (narrative) narrative->SetFace(effect.Value, effect.ClassKey);
    } else if (key == "dress") {
      if (narrative) narrative->SetDress(effect.ClassKey, effect.Value);
    } else if (key == "hair") {
      if (narrative) narrative->SetHair(effect.Value);
    } else if (key == "decoration") {
      Log("Set Decoration" + effect.Value);
      if (narrative) narrative->SetDecoration(effect.Value, effect.ClassKey);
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
  for (const OutParserStruct& effect : std::vector<OutParserStruct>(relationships)) {
    Track(StartRoutine(PrintOut(_step, effect, "relationship")));
    RemoveOne(relationships, effect);
  }
  for (const OutParserStruct& effect : std::vector<OutParserStruct>(stats)) {
    Track(StartRoutine(PrintOut(_step, effect, "stat")));
    RemoveOne(stats, effect);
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
  SayDialog* dialog = sayDialog;
  // Only ever set here: another notice routine may still be waiting with it set.
  if (dialog && (dialog->printShow || dialog->statShow)) delay = true;

  if (param == "print") {
    _original = _step->Out;
    if (auto split = story_text::SplitPrintNote(_original, TrimSet(charsToTrim))) {
      _new = split->note;
      if (dialog) dialog->PrintShowWindow(_new);
      _step->Out = split->rest;
      if (dialog && dialog->printShow) co_await WaitWhile([dialog] { return dialog->printShow; });
    }
  }
  if (param == "relationship" && (outParser.Action == "plus" || outParser.Action == "minus")) {
    if (auto* heroes = Heroes()) {
      for (const Hero& hero : *heroes) {
        if (Contains(outParser.VarKey, hero.Name)) {
          if (dialog)
            dialog->StatsShowWindow(hero.Title, (outParser.Action == "plus" ? " + " : " - ") + outParser.Value, "", "",
                                    narrative ? narrative->statHolder : nullptr);
          RemoveOne(relationships, outParser);
          break;
        }
      }
    }
  }
  if (dialog && dialog->statShow) co_await WaitWhile([dialog] { return dialog->statShow; });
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
  if (sayDialog) {
    sayDialog->TogglePanelNote(false);
    sayDialog->StatsShowWindow(sign, value + " ", title, stat, narrative ? narrative->statHolder : nullptr);
  }
}

}  // namespace fw
