// A step's effect text: parsed (OutParser), then applied by the step player (_Out) on a reader
// screen's variable store, stage and dialogue layer, with the frames its notices need.
//
// Input: the effect text; a NUL; the document's variables, one a line ("Set.Name=Default"), and
// "@Name" lines for its characters.
#include <cstdint>
#include <sstream>

#include "fuzz_input.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "screens/reader_parts.h"
#include "server/outbox.h"
#include "server/parse_json.h"
#include "state/variable_manager.h"
#include "story/out_parser.h"
#include "story/story_tale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fw::fuzz::Input input(data, size);
  const std::string text = input.Part(0);

  fw::OutParser parser(text);
  for (const auto& effect : parser.getOutChanges())
    if (effect.Action.empty() || effect.ClassKey.find(';') != std::string::npos) __builtin_trap();

  fw::Outbox::ResetMemory();
  fw::Runtime rt;
  // The reader screen's parts with the step player idle, as the reader's tests build them.
  fw::ReaderPartsOptions options;
  options.storageParent = &rt.PersistentRoot();
  options.player = fw::ReaderPartsOptions::Player::Idle;
  options.figures = fw::ReaderPartsOptions::Figures::None;
  options.menus = false;
  options.loading = fw::ReaderPartsOptions::Loading::None;
  options.pictures = false;
  fw::ReaderParts parts = fw::BuildReaderParts(rt.ScreenRoot(), options);
  fw::ParseJson& parseJson = *parts.parseJson;
  fw::VariableManager& vm = *parts.variables;
  fw::StoryTale& story = *parts.storyTale;
  rt.RunFrame();

  // The document's variables and characters, as the session and the document bring them.
  fw::ListStory& doc = parseJson.seriaData;
  doc.Heroes = {{1, 1, "Героиня", "GG", "", ""}};
  std::istringstream lines(input.Part(1));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('@')) {
      doc.Heroes.push_back({static_cast<int32_t>(doc.Heroes.size() + 1), 0, line.substr(1), line.substr(1), "", ""});
      continue;
    }
    std::size_t dot = line.find('.'), eq = line.find('=');
    fw::Variable v;
    v.Id = static_cast<int32_t>(doc.Variables.size() + 1);
    v.Set = line.substr(0, dot);
    v.Name =
        dot == std::string::npos ? std::string() : line.substr(dot + 1, eq == std::string::npos ? eq : eq - dot - 1);
    v.Title = v.Name;
    v.Default = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    doc.Variables.push_back(std::move(v));
  }
  std::vector<fw::SessionVariables> session;
  for (const fw::Variable& v : doc.Variables) session.push_back({v.Id, v.Set, v.Name, v.Type, v.Default});
  vm.LoadLocalVariable(session);
  vm.GetStatsAndRelationship(doc);

  fw::Step step;
  step.Id = 1;
  step.Out = text;
  story.Out(&step);
  for (int frame = 0; frame < 600 && story.Busy(); ++frame) rt.RunFrame();
  fw::Outbox::ResetMemory();
  return 0;
}
