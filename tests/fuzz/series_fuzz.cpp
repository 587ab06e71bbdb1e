// A series document as the reader and the writer's tool take it: read, checked, then played on
// the manual clock through the real reader (step player, dialogue layer, stage, variable store
// and server client, answered in process), with a bounded run of the player's actions.
//
// Input: the document text; a NUL; the actions, one byte each (tap, choose N, name, dress) and
// the starting hearts. When the actions run out, the run goes on with the first answer, the
// dressing room's continue, a name and taps, up to the bound (kMaxActions, kMaxStorySeconds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "fuzz_input.h"
#include "platform/json_record.h"
#include "platform/runtime.h"
#include "story_check.h"
#include "story_play.h"
#include "story_tool_io.h"
#include "wire/list_story.h"

namespace {

// The bound of a play: actions, and story time (most sample series end within it).
constexpr int kMaxActions = 300;
constexpr double kMaxStorySeconds = 150;

// One action line from the input's next bytes.
std::string ActionOf(fw::fuzz::ByteStream& bytes) {
  uint8_t b = bytes.Next();
  switch (b % 8) {
    case 4:
    case 5:
      return "choose " + std::to_string((b >> 3) % 4 + 1);
    case 6: {
      std::string name;
      for (int n = bytes.Next() % 12; n > 0 && bytes.More(); --n) name.push_back(static_cast<char>(bytes.Next()));
      for (char& c : name)
        if (c == '\n' || c == '\r') c = ' ';
      return "name " + name;
    }
    case 7:
      return "dress";
    default:
      return "tap";
  }
}

// Runs one action; false when the reader does not take it (nothing of the kind is shown).
bool Try(fw::tool::StoryPlayer& player, const std::string& action, std::ostream& out) {
  try {
    player.Act(action, out);
    return true;
  } catch (const fw::tool::UsageError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fw::fuzz::Input input(data, size);
  const std::string text = input.Part(0);
  fw::fuzz::ByteStream actions(input.Part(1));
  const int32_t coins = actions.Next();

  fw::LogCapture quiet;  // the reader's log lines stay in the process
  fw::ListStory doc;
  if (auto parsed = fw::ParseJsonText(text)) {
    fw::FromJson(*parsed, doc);
    auto findings = fw::tool::CheckDocument(doc);
    for (const auto& f : findings) (void)fw::tool::FormatFinding(f);
    (void)fw::tool::HasErrors(findings);
  }

  std::ostream transcript(nullptr);
  fw::tool::StoryPlayer player(fw::tool::OfflineSource(text, fw::tool::NewSession(doc), coins));
  player.Start(transcript);
  // An action after which the reader did not come back to the player within the driver's minute
  // of story time ends the run: it waits for something else (nothing to show, a refused answer).
  double before = 0;
  auto stuck = [&] { return player.runtime().Time() - before >= 59; };
  for (int n = 0; n < kMaxActions && !player.Ended() && !stuck() && player.runtime().Time() < kMaxStorySeconds; ++n) {
    before = player.runtime().Time();
    if (actions.More()) {
      Try(player, ActionOf(actions), transcript);
      continue;
    }
    if (!Try(player, "choose 1", transcript) && !Try(player, "dress", transcript) &&
        !Try(player, "name Ира", transcript))
      Try(player, "tap", transcript);
  }
  if (getenv("FW_FUZZ_VERBOSE"))
    fprintf(stderr, "story time %.1f s, ended %d\n", player.runtime().Time(), player.Ended());
  return 0;
}
