/*
 * Gathers variable values and owned outfit options from sessions, reports or transcripts, and
 * projects them onto another document whose ids differ. The Add overloads turn their input into
 * entries keyed by Set and Name; ValuesFor and OutfitsFor turn those back into ids of the target
 * document. A later Add overwrites an earlier one, so series must be added in reading order.
 * ReadCarriedFile fills the state from disk, and ApplyCarried writes it into a session that
 * already lists its variables.
 */
#include "story_carry.h"

#include <sstream>

#include "story/text_util.h"
#include "story_tool_io.h"

namespace fw::tool {

namespace {

// This is a substring test, so any Set with "Outfit" in its name falls under the picture rules
// below.
bool IsOutfitLayer(const Variable& v) { return story_text::Contains(v.Set, "Outfit"); }

// The option of an outfit layer whose number is `value`, or none.
const Images* OptionOf(const Variable& v, const std::string& value) {
  // The comparison is on text, not on numbers, and the first match wins. The pointer leads into
  // v.Images and lives no longer than the document.
  for (const Images& option : v.Images)
    if (story_text::Digits(option.Name) == value) return &option;
  return nullptr;
}

const Variable* VariableOf(const ListStory& document, int32_t id) {
  for (const Variable& v : document.Variables)
    if (v.Id == id) return &v;
  return nullptr;
}

}  // namespace

// A variable named `screen` still carries when its Set is "Relationship", unless its Global is
// negative.
bool CarriesOver(const Variable& variable) {
  if (variable.Global < 0) return false;
  return !(variable.Name == "screen" && variable.Set != "Relationship");
}

void CarriedState::Add(const ListStory& document, const std::map<int32_t, std::string>& values,
                       const std::vector<SessionOutfits>& owned) {
  // An id that the document does not declare is dropped silently, since it has no Set and Name to
  // be stored under.
  for (const auto& [id, value] : values)
    if (const Variable* v = VariableOf(document, id)) values_[{v->Set, v->Name}] = value;
  for (const SessionOutfits& o : owned)
    if (const Variable* v = VariableOf(document, o.VarId)) outfits_[{{v->Set, v->Name}, o.Value}] = o.Title;
}

// VarId is ignored here, so records from different documents can be mixed.
void CarriedState::Add(const std::vector<SessionVariables>& values, const std::vector<SessionOutfits>& owned) {
  for (const SessionVariables& v : values) values_[{v.Set, v.Name}] = v.Value;
  for (const SessionOutfits& o : owned) outfits_[{{o.Set, o.Name}, o.Value}] = o.Title;
}

std::map<int32_t, std::string> CarriedState::ValuesFor(const ListStory& document) const {
  std::map<int32_t, std::string> out;
  for (const Variable& v : document.Variables) {
    if (!CarriesOver(v)) continue;
    auto it = values_.find({v.Set, v.Name});
    if (it == values_.end()) continue;
    // A layer keeps its default when this series has no picture for the option worn before.
    if (IsOutfitLayer(v) && !v.Images.empty() && !OptionOf(v, it->second)) continue;
    // A layer without any Images also gets here, with its value unchecked.
    out[v.Id] = it->second;
  }
  return out;
}

std::vector<SessionOutfits> CarriedState::OutfitsFor(const ListStory& document) const {
  std::vector<SessionOutfits> out;
  for (const Variable& v : document.Variables) {
    if (!IsOutfitLayer(v)) continue;
    for (const auto& [key, title] : outfits_) {
      // CarriesOver is not consulted, so owned options pass on even for a layer whose value stays
      // with its own series.
      if (key.first != Key{v.Set, v.Name}) continue;
      const Images* option = OptionOf(v, key.second);
      if (!option) continue;
      // The title in the new document wins; the remembered one only fills in for an empty title.
      out.push_back(SessionOutfits{v.Id, v.Set, v.Name, option->Title.empty() ? title : option->Title, key.second});
    }
  }
  return out;
}

bool CarriedState::Owns(const std::string& set, const std::string& name, const std::string& value) const {
  return outfits_.count({{set, name}, value}) > 0;
}

CarriedState ReadCarriedFile(const std::string& path) {
  const std::string text = ReadTextFile(path);
  CarriedState carried;
  // The whole text is tried as JSON first; only when that fails is it read as a transcript, line
  // by line.
  if (auto json = ParseJsonText(text)) {
    LogCapture quiet;  // wrong types read as empty, like any other record file of the tool
    if (json->is_array()) {
      std::vector<SessionVariables> values;
      FromJson(*json, values);
      carried.Add(values);
    } else if (json->is_object() && json->contains("Session")) {
      StartSerie start{};
      FromJson(*json, start);
      carried.Add(start.Session.SessionVariables, start.Session.SessionOutfits);
    } else if (json->is_object() && json->contains("Variables")) {
      SaveState report{};
      FromJson(*json, report);
      carried.Add(report.Variables);
    } else {
      throw UsageError(path + ": expected a session, a report, a list of variables or a transcript");
    }
    return carried;
  }
  std::istringstream lines(text);
  bool any = false;
  for (std::string line; std::getline(lines, line);) {
    // "report " is seven characters long, hence the substr(7) below. Reports that give one
    // variable 1 and then 3 leave it at 3.
    if (!line.starts_with("report ")) continue;
    auto report = ParseJsonText(line.substr(7));
    if (!report || !report->is_object()) throw UsageError(path + ": a report line is not a JSON object");
    SaveState state{};
    FromJson(*report, state);
    carried.Add(state.Variables);
    any = true;
  }
  if (!any) throw UsageError(path + ": neither JSON nor a transcript with reports");
  return carried;
}

void AddOwnedOutfits(const CarriedState& carried, const ListStory& document, std::vector<SessionOutfits>& owned) {
  for (SessionOutfits& o : carried.OutfitsFor(document)) {
    bool listed = false;
    // `owned` grows inside the loop, so this also catches repeats among the carried options.
    for (const SessionOutfits& s : owned) listed = listed || (s.VarId == o.VarId && s.Value == o.Value);
    if (!listed) owned.push_back(std::move(o));
  }
}

void ApplyCarried(const CarriedState& carried, const ListStory& document, StartSerie& session) {
  const auto values = carried.ValuesFor(document);
  // Only variables the session already lists are changed; a carried value without a row there is
  // not added.
  for (SessionVariables& v : session.Session.SessionVariables)
    if (auto it = values.find(v.VarId); it != values.end()) v.Value = it->second;
  AddOwnedOutfits(carried, document, session.Session.SessionOutfits);
}

}  // namespace fw::tool
