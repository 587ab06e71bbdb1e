/*
 * Keeps the variables, outfits, purchases and currencies of a reading session and passes their
 * changes on to the screen. The loaders without arguments fetch the server client's last answer
 * and hand it to the overloads that do the work. LocalVariable has to be filled before stats are
 * collected or a change is recorded, since both search it. A change is written into the shared
 * record and queued in ChangeVariable. Currency totals change at once, while the labels catch up
 * over several frames.
 */
#include "state/variable_manager.h"

#include <charconv>
#include <cmath>

#include "platform/decimal.h"
#include "platform/runtime.h"
#include "state/player_data_helper.h"
#include "story/text_util.h"

namespace fw {

namespace {

constexpr float kCounterSeconds = 1.3f;

using story_text::Contains;

// A label's number, rounded to the nearest integer; a label that is not a number reads as 0.
int32_t LabelNumber(const Element* label) {
  if (!label || !label->text) return 0;
  const std::string& s = label->text->text;
  double value = 0;
  // from_chars accepts neither leading spaces nor a plus sign, so both are skipped. Text after the
  // number is ignored: "+12 x" gives 12.
  const char* begin = s.data();
  while (begin < s.data() + s.size() && (*begin == ' ' || *begin == '+')) ++begin;
  auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), value);
  // from_chars also accepts "inf" and "nan", which lround cannot turn into an integer.
  if (ec != std::errc() || !std::isfinite(value)) return 0;
  (void)ptr;
  return static_cast<int32_t>(std::lround(value));
}

void SetLabel(Element* label, int32_t value) {
  if (!label) return;
  label->EnsureText().text = std::to_string(value);
}

}  // namespace

VariableManager* VariableManager::Instance() { return LiveInstance<VariableManager>::Get(); }

// Read as the game server reads it, so that both take a value for the same number or for none.
int32_t VariableManager::ToInt(const std::string& text) { return ParseDecimal32(text).value_or(0); }

void VariableManager::Awake() { LiveInstance<VariableManager>::Claim(this); }

void VariableManager::Start() {
  auto& rt = Runtime::Current();
  // Links set before the start are kept. One that is not found here is searched for again by the
  // methods that need it.
  if (!narrative) narrative = rt.FindObjectOfType<DressingSwitch>();
  if (!parseJson) parseJson = FindParseJson();
  StartRoutine(ReadPlayerName());
}

Routine VariableManager::ReadPlayerName() {
  // The name is one of the session's variables, so the routine waits until those are loaded; while
  // the list stays empty it keeps waiting.
  co_await WaitUntil([this] { return !LocalVariable.empty(); });
  for (const auto& v : LocalVariable) {
    if (v->Set == "Names") {
      playerName = v->Value;
      break;
    }
  }
}

// --- currencies -----------------------------------------------------------------

void VariableManager::CoinsPlus(int value) {
  coins += value;
  CoinsUpdateUI();
}

void VariableManager::CoinsMinus(int value) {
  coins -= value;
  CoinsUpdateUI();
}

void VariableManager::CoinsUpdateUI() { StartRoutine(SmoothChange()); }

Routine VariableManager::SmoothChange() {
  float elapsed = 0;
  while (elapsed <= kCounterSeconds) {
    // The targets are read every frame, so animations running side by side all head for the
    // latest values and never carry a label past them.
    if (auto* helper = PlayerDataHelper::Instance()) {
      // The loop condition keeps t between 0 and 1. It is applied to what the label shows now, not
      // to where it began: from 100 towards 200, t = 0.25 shows 125, and t = 0.5 then shows 162
      // (125 + 37.5, fraction dropped).
      float t = elapsed / kCounterSeconds;
      int32_t shownPoints = LabelNumber(helper->pointsText);
      int32_t shownCoins = LabelNumber(helper->coinsText);
      SetLabel(helper->pointsText, static_cast<int32_t>(shownPoints + (points - shownPoints) * t));
      SetLabel(helper->coinsText, static_cast<int32_t>(shownCoins + (coins - shownCoins) * t));
    }
    elapsed += Runtime::Current().DeltaTime();
    co_await NextFrame();
  }
  // Dropped fractions and the last frame's t can leave a label short of its target, so the exact
  // totals are written at the end.
  if (auto* helper = PlayerDataHelper::Instance()) {
    SetLabel(helper->pointsText, points);
    SetLabel(helper->coinsText, coins);
  }
  // Every animation that runs to its end makes this call, so several quick changes make it several
  // times.
  if (auto* starTimer = StarSwitch::Instance()) starTimer->StarTimerSwitch();
}

// --- session and document ------------------------------------------------------------

void VariableManager::LoadLocalVariable(const std::vector<::fw::SessionVariables>& session) {
  LocalVariable.clear();
  LocalVariable.reserve(session.size());
  // Each record is copied into its own shared object, so records queued in ChangeVariable before a
  // reload stay alive after the clear above.
  for (const auto& v : session) LocalVariable.push_back(std::make_shared<SessionVariables>(v));
}

void VariableManager::CreateDefaultVariable(const ListStory& document) {
  for (const auto& v : document.Variables) DefaultVariable.push_back(DefaultOf(v));
}

// Joins the document, which has the titles, with the session, which has the values, by exact name.
// A variable the session lacks is left out, and one whose Set contains both words lands in both
// lists.
void VariableManager::GetStatsAndRelationship(const ListStory& document) {
  stats.clear();
  relationships.clear();
  for (const auto& v : document.Variables) {
    if (Contains(v.Set, "Stats"))
      for (const auto& local : LocalVariable)
        if (local->Name == v.Name) stats.push_back({v.Name, v.Title, ToInt(local->Value)});
    if (Contains(v.Set, "Relationship"))
      for (const auto& local : LocalVariable)
        if (local->Name == v.Name) relationships.push_back({v.Name, v.Title, ToInt(local->Value)});
  }
}

// --- changes ---------------------------------------------------------------------------

void VariableManager::AddChangeVariable(const std::string& NameVariable, const std::string& Value, int VarId) {
  for (const auto& v : LocalVariable) {
    // The requested name has to contain the record's name, not equal it: "Anna2" also finds a
    // record "Anna". The first record that passes all three tests is taken, so session order
    // matters.
    if (!Contains(NameVariable, v->Name)) continue;
    // An id of 0 matches by name alone.
    if (VarId != 0 && v->VarId != VarId) continue;
    // Relationship records are passed over here; AddRelationshipVariable works out their new
    // values.
    if (v->Set == "Relationship") continue;
    v->Value = Value;
    // The queue holds the record itself, not a snapshot: after two changes to one variable it
    // appears twice, both times with the latest value.
    ChangeVariable.push_back(v);
    return;
  }
}

void VariableManager::AddRelationshipVariable(const std::string& Name, const std::string& Set,
                                              const std::string& action, const std::string& Value) {
  for (const auto& v : LocalVariable) {
    if (!Contains(Name, v->Name) || v->Set != Set) continue;
    int32_t value = 0;
    bool known = action == "plus" || action == "minus";
    // Values are stored as text, so both sides are converted first: "5" with plus "2" gives 7 and
    // is written back as "7".
    if (action == "plus") value = ToInt(v->Value) + ToInt(Value);
    if (action == "minus") value = ToInt(v->Value) - ToInt(Value);
    if (known) {
      // This list holds its own copies of the numbers, so it is updated beside the record. Here
      // the name must match exactly.
      for (auto& r : relationships) {
        if (r.findName == Name) {
          r.value = value;
          break;
        }
      }
    }
    v->Value = std::to_string(value);
    ChangeVariable.push_back(v);
    return;
  }
}

// The reverse of ReadPlayerName: playerName must be set before the call, and it goes into the
// first record of the "Names" set. Without such a record nothing is queued.
void VariableManager::SetName() {
  for (const auto& v : LocalVariable) {
    if (v->Set == "Names") {
      v->Value = playerName;
      ChangeVariable.push_back(v);
      return;
    }
  }
}

// --- outfits and purchases ------------------------------------------------------------------

void VariableManager::LoadSessionOutfits(const std::vector<::fw::SessionOutfits>& session) {
  for (const auto& o : session)
    if (Contains(o.Set, "GG")) SessionOutfits.push_back(o);
  // With no outfits the button is left as it is, not switched off.
  if (!SessionOutfits.empty()) DressingButton(true);
}

void VariableManager::AddSessionOutfit(::fw::SessionOutfits sessionOutfit) {
  SessionOutfits.push_back(std::move(sessionOutfit));
  DressingButton(true);
}

// Inside the class the member Pays hides the type of that name, which is why the type is written
// ::fw::Pays.
void VariableManager::LoadPays(const std::vector<::fw::Pays>& session) {
  Pays = session;
  // A new session replaces the earlier sorting instead of adding to it.
  PaysOutfit.clear();
  PaysStep.clear();
  for (const auto& p : Pays) {
    // Value 3 with VarId 7 is an outfit purchase; Value 0, VarId 0 and Step 12 is a paid step. A
    // mixed record, such as Value 3 with VarId 0, stays in Pays only.
    if (p.Value != 0 && p.VarId != 0)
      PaysOutfit.push_back(p);
    else if (p.Value == 0 && p.VarId == 0 && p.Step != 0)
      PaysStep.push_back(p);
  }
  DressingButton(!PaysOutfit.empty());
}

void VariableManager::AddPaysOutfit(::fw::Pays paysOutfit) {
  PaysOutfit.push_back(paysOutfit);
  DressingButton(true);
}

void VariableManager::DressingButton(bool usable) {
  // The stage may appear after Start, so it is looked up again here; without a runtime or a stage
  // the call does nothing.
  if (!narrative && Runtime::HasCurrent()) narrative = Runtime::Current().FindObjectOfType<DressingSwitch>();
  if (narrative) narrative->DressingBttnInteractble(usable);
}

// --- from the server client's answers ---------------------------------------------------------

ServerAnswers* VariableManager::FindParseJson() { return Runtime::Current().FindObjectOfType<ServerAnswers>(); }

// Replaces the totals instead of adding to them, so it can be repeated. With 100 hearts from the
// server, a waiting charge of 30 and a waiting purchase of 50, waiting.coins is 20: coins becomes
// 120, of which pendingCoins is 50. Without a server client the totals stay as they are.
void VariableManager::DataUpload() {
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) {
    // The server's balance as it will be once the waiting reports are in: hearts already spent
    // here are not offered again.
    coins = parseJson->getPlayerData.data.coins + parseJson->waiting.coins;
    points = parseJson->getPlayerData.data.points + parseJson->waiting.points;
    pendingCoins = parseJson->waiting.purchaseCoins;
    pendingPoints = parseJson->waiting.purchasePoints;
  }
  CoinsUpdateUI();
}

void VariableManager::LoadLocalVariable() {
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) LoadLocalVariable(parseJson->startSerie.Session.SessionVariables);
}

void VariableManager::LoadSessionOutfits() {
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) LoadSessionOutfits(parseJson->startSerie.Session.SessionOutfits);
}

void VariableManager::LoadPays() {
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) LoadPays(parseJson->startSerie.Session.Pays);
}

void VariableManager::CreateDefaultVariable() {
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) CreateDefaultVariable(parseJson->seriaData);
}

// Call it after LoadLocalVariable: the numbers come from LocalVariable, and while that is empty
// both lists come out empty.
void VariableManager::GetStatsAndRelationship() {
  if (!parseJson) parseJson = FindParseJson();
  if (parseJson) GetStatsAndRelationship(parseJson->seriaData);
}

}  // namespace fw
