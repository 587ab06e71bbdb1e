// A step's condition text against a variable store made from the input, as the step player
// evaluates it: each candidate alone (InParser) and all of them as a branch point's followers (In).
//
// Input: condition texts, one a line; a NUL; the store, one record a line ("Set.Name=Value"),
// lines "@Name" for stage figures and "#face=N" (face, decoration, dress, hair) for the outfit.
#include <cstdint>
#include <sstream>

#include "fuzz_input.h"
#include "story/conditions.h"
#include "story/text_util.h"

namespace {

fw::ConditionWorld WorldOf(const std::string& text, std::vector<fw::SessionVariables>& store) {
  fw::ConditionWorld world;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('@')) {
      world.figureNames.push_back(line.substr(1));
      continue;
    }
    std::size_t eq = line.find('=');
    std::string key = line.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    if (line.starts_with('#')) {
      int32_t n = fw::story_text::ParseInt(value).value_or(0);
      if (key == "#face") world.faceNum = n;
      if (key == "#decoration") world.decorationNum = n;
      if (key == "#dress") world.dressNum = n;
      if (key == "#hair") world.hairNum = n;
      continue;
    }
    std::size_t dot = key.find('.');
    fw::SessionVariables record;
    record.VarId = static_cast<int32_t>(store.size() + 1);
    record.Set = dot == std::string::npos ? std::string() : key.substr(0, dot);
    record.Name = dot == std::string::npos ? key : key.substr(dot + 1);
    record.Value = value;
    store.push_back(std::move(record));
  }
  for (auto& record : store) world.variables.push_back(&record);
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fw::fuzz::Input input(data, size);
  std::vector<fw::SessionVariables> store;
  store.reserve(input.Part(1).size() + 1);
  fw::ConditionEvaluator evaluator(WorldOf(input.Part(1), store));

  std::vector<fw::Step> steps;
  std::istringstream lines(input.Part(0));
  for (std::string line; std::getline(lines, line);) {
    fw::Step step;
    step.Id = static_cast<int32_t>(steps.size() + 1);
    step.In = line;
    steps.push_back(std::move(step));
  }
  std::vector<fw::Step*> followers;
  for (auto& step : steps) {
    evaluator.InParser(step.In);
    followers.push_back(&step);
  }
  int32_t taken = evaluator.In(followers);
  if (taken < 0 || taken > static_cast<int32_t>(steps.size())) __builtin_trap();
  return 0;
}
