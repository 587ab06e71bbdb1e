#include "reader_screen.h"

#include "assets/loading_layout.h"
#include "dialogue/dialogue_layout.h"
#include "library/menu_layout.h"
#include "server/parse_json.h"
#include "stage/stage_layout.h"
#include "state/state_layout.h"
#include "story/story_tale.h"

namespace fw {

void BuildReaderScreen(Element& root) {
  CreateStorageData(root);
  CreateVariableManager(root);
  root.AddChild("ParseJson").AddComponent<ParseJson>();
  // The step player first: the layers' components look for it when they are enabled.
  root.AddChild("StoryTale").AddComponent<StoryTale>();
  BuildStageLayer(root);
  BuildHeroHelper(root);  // figures and outfit pictures
  BuildDialogueLayer(root);
  BuildMainMenu(root, nullptr);  // the purchase windows and the shop and settings panels
  BuildLoadingOverlay(root);
  BuildPopups(root);
  BuildPicturePreloaders(root);  // backgrounds, items, stat icons
}

}  // namespace fw
