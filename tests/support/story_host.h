#pragma once
// The reader screen's step player for tests of the parts around it: on an inactive element, so
// that it asks the server for no series, with the references the screen would find wired by hand.
#include "dialogue/say_dialog.h"
#include "platform/element.h"
#include "server/parse_json.h"
#include "stage/narrative.h"
#include "state/variable_manager.h"
#include "story/story_tale.h"

namespace fw::test {

inline StoryTale& AddIdleStoryTale(Element& root, ParseJson& parseJson, Narrative& narrative, SayDialog& say,
                                   VariableManager& variables) {
  Element& host = root.AddChild("StoryHost");
  host.SetActive(false);
  StoryTale& story = host.AddComponent<StoryTale>();
  story.parseJson = &parseJson;
  story.narrative = &narrative;
  story.sayDialog = &say;
  say.storyTale = &story;
  narrative.storyTale = &story;
  narrative.parseJson = &parseJson;
  variables.parseJson = &parseJson;
  variables.narrative = &narrative;
  return story;
}

}  // namespace fw::test
