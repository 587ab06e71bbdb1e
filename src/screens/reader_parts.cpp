/*
 * Assembles the reader screen under one root element, adding the parts the options ask for; the
 * ParseJson client is built whatever they say. Each pointer goes into a ReaderParts as soon as it
 * exists, and later steps draw on it: the reader menu takes the main menu and the dialogue's
 * stats, the shop takes the main menu and the SayDialog. A part left out stays null, so steps that
 * depend on it test for that first.
 */
#include "screens/reader_parts.h"

#include "assets/loading_helper.h"
#include "assets/loading_layout.h"
#include "dialogue/say_dialog.h"
#include "library/menu_layout.h"
#include "screens/reader_menu.h"
#include "screens/reader_shop.h"
#include "server/parse_json.h"
#include "stage/narrative.h"
#include "stage/stage_layout.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story/story_tale.h"

namespace fw {

namespace {

// A step player that never starts gets the references it would find at its start, and the parts
// that would find it get it.
StoryTale& AddIdleStoryTale(Element& root, const ReaderParts& parts) {
  Element& host = root.AddChild("StoryHost");
  // Must come before AddComponent: on an active host the player could start and ask for the
  // series.
  host.SetActive(false);
  StoryTale& story = host.AddComponent<StoryTale>();
  if (parts.parseJson) story.parseJson = parts.parseJson;
  if (parts.narrative) story.narrative = parts.narrative;
  if (parts.sayDialog) {
    story.sayDialog = parts.sayDialog;
    parts.sayDialog->storyTale = &story;
  }
  // The stage was built before this player existed and could not have found it then, so the link
  // is set from both sides.
  if (parts.narrative) {
    parts.narrative->storyTale = &story;
    if (parts.parseJson) parts.narrative->parseJson = parts.parseJson;
  }
  if (parts.variables) {
    if (parts.parseJson) parts.variables->parseJson = parts.parseJson;
    if (parts.narrative) parts.variables->narrative = parts.narrative;
  }
  return story;
}

}  // namespace

ReaderParts BuildReaderParts(Element& root, const ReaderPartsOptions& options) {
  using Options = ReaderPartsOptions;
  ReaderParts parts;
  if (options.storage) parts.storage = &CreateStorageData(options.storageParent ? *options.storageParent : root);
  if (options.variables) parts.variables = &CreateVariableManager(root);
  parts.parseJson = &root.AddChild("ParseJson").AddComponent<ParseJson>();
  if (options.player == Options::Player::Playing)
    parts.storyTale = &root.AddChild("StoryTale").AddComponent<StoryTale>();
  if (options.stage) parts.narrative = &BuildStageLayer(root);
  if (options.figures == Options::Figures::Catalogue) parts.heroHelper = &BuildHeroHelper(root);
  if (options.figures == Options::Figures::WithoutPictures) parts.figures = &BuildFiguresWithoutPictures(root);
  if (options.dialogue) {
    parts.dialogue = BuildDialogueLayer(root);
    parts.sayDialog = parts.dialogue.sayDialog;
  }
  if (options.menus) parts.mainMenu = &BuildMainMenu(root, nullptr);
  // Both need a piece of the dialogue layer, so menus without dialogue leave readerMenu null and
  // the shop unfilled.
  if (options.menus && options.dialogue) {
    parts.readerMenu = &BuildReaderMenu(root, parts.mainMenu, parts.dialogue.stats);
    if (parts.sayDialog) BuildReaderShop(*parts.mainMenu, *parts.sayDialog);
  }
  if (options.loading == Options::Loading::Overlay) parts.loading = &BuildLoadingOverlay(root);
  if (options.loading == Options::Loading::Bare)
    parts.loading = &root.AddChild("LoadingHelper").AddComponent<LoadingHelper>();
  if (options.menus) parts.popups = &BuildPopups(root);
  if (options.pictures) BuildPicturePreloaders(root);
  // Links only the pointers filled so far: called before the stage was built, it would skip the
  // narrative's links without any error.
  if (options.player == Options::Player::Idle) parts.storyTale = &AddIdleStoryTale(root, parts);
  return parts;
}

}  // namespace fw
