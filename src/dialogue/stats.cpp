/*
 * Fills the stats panel with entries for the stats, then for the relationships, read from the
 * variable manager. CreateStats rebuilds the whole list on every call, taking icons from the
 * narrative's holder and copying names and values into template instances, so a later change of a
 * value shows only after another call. The click handlers just show or toggle elements and do not
 * refresh the list.
 */
#include "dialogue/stats.h"

#include "dialogue/stat_show.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "stage/narrative.h"
#include "state/variable_manager.h"
#include "story/text_util.h"

namespace fw {

namespace {

using story_text::Contains;

std::string RemoveAll(std::string text, const std::string& part) {
  // The search resumes at the erased position, so a match formed by the joined halves is found
  // too. The part must not be empty, or the loop would never end.
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos))
    text.erase(pos, part.size());
  return text;
}

void SetText(Element* e, const std::string& text) {
  if (e) e->EnsureText().text = text;
}

ImagePtr StatIcon(Narrative* narrative, const std::string& findName) {
  return narrative ? StatIconTexture(narrative->statHolder, findName) : nullptr;
}

}  // namespace

void Stats::Start() {
  if (!narrative) narrative = Runtime::Current().FindObjectOfType<Narrative>();
  auto* vm = VariableManager::Instance();
  if (vm && !vm->stats.empty()) CreateStats();
}

void Stats::CreateStats() {
  if (!narrative) narrative = Runtime::Current().FindObjectOfType<Narrative>();
  auto* vm = VariableManager::Instance();
  if (!statContentHolder || !vm) return;
  SetText(statContentHolder->Child(0), "Характеристики");
  Element* list = statContentHolder->Child(2) ? statContentHolder->Child(2)->Child(0) : nullptr;
  if (!list) return;
  std::vector<Element*> old;
  // Pointers are collected first so that destroying entries cannot disturb the walk over
  // children().
  for (const auto& child : list->children()) old.push_back(child.get());
  for (Element* e : old) DestroyImmediate(e);

  auto makeEntry = [&](const std::string& findName) -> Element* {
    Element* entry = Runtime::Current().Instantiate(statPrefab, *list);
    if (!entry) return nullptr;
    if (Element* icon = entry->Child(0)) {
      Picture& p = icon->EnsurePicture();
      p.image = StatIcon(narrative, findName);
      p.preserveAspect = true;
    }
    return entry;
  };

  for (const auto& stat : vm->stats) {
    Element* entry = makeEntry(stat.findName);
    if (!entry) continue;
    SetText(entry->Child(1), stat.localizedName);
    SetText(entry->Child(3), std::to_string(stat.value));
    Log(stat.localizedName + std::to_string(stat.value));
  }
  for (const auto& rel : vm->relationships) {
    Element* entry = makeEntry(rel.findName);
    if (!entry) continue;
    const std::string& name = rel.localizedName;
    // Each test looks at the unchanged name; a later match wins.
    std::optional<std::string> shown;
    // The test needs only the word, but the removal needs the whole phrase: "Отношения с Анной"
    // becomes "Анной", while "Отношения" alone stays as it is.
    if (Contains(name, "Отношения")) shown = RemoveAll(name, "Отношения с ");
    if (Contains(name, "Дружба")) shown = RemoveAll(name, "Дружба с ");
    if (Contains(name, "Линия")) shown = RemoveAll(name, "Линия с");
    if (shown) {
      // "Линия с" leaves the space before the name.
      const std::size_t from = shown->find_first_not_of(' ');
      // A remainder of nothing but spaces gives an empty label; substr would throw if it were
      // passed npos.
      SetText(entry->Child(1), from == std::string::npos ? std::string() : shown->substr(from));
    }
    SetText(entry->Child(3), std::to_string(rel.value));
  }
}

void Stats::OnStatClick() {
  if (statPanel) statPanel->SetActive(true);
}

void Stats::OnButtonClick() { element().SetActive(!element().activeSelf()); }

}  // namespace fw
