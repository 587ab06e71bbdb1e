#pragma once
// The one builder of the reader screen's parts, used by the app's reader screen, the authoring
// tool's offline play and the tests that need part of that screen.
//
// The parts are added in one fixed order, which the screen relies on: the state objects, the
// server client, the step player (the layers' components look for it when they are enabled), the
// stage, the outfit catalogue, the dialogue layer, the menus, the loading screen, the popups and
// the picture preloaders. Each part finds the others by type when the screen starts; none is wired
// here, except for an idle step player (below).
#include "dialogue/dialogue_layout.h"
#include "platform/element.h"

namespace fw {

class FiguresWithoutPictures;
class HeroHelper;
class LoadingHelper;
class MainMenu;
class Narrative;
class ParseJson;
class PopupManager;
class ReaderMenu;
class SayDialog;
class StorageData;
class StoryTale;
class VariableManager;

struct ReaderPartsOptions {
  enum class Player {
    Playing,  // the step player asks for the series when the screen starts
    Idle,     // on an inactive element, last, with its references set here: it asks for nothing
    None,
  };
  enum class Figures {
    Catalogue,        // the outfit catalogue (HeroHelper): figures and their pictures
    WithoutPictures,  // figures made at once, pictures counted as set up (offline play)
    None,
  };
  enum class Loading {
    Overlay,  // the loading overlay with its panels
    Bare,     // the loading screen's counters and screen changes only
    None,
  };

  Player player = Player::Playing;
  bool storage = true;  // StorageData, under storageParent (the root when null)
  Element* storageParent = nullptr;
  bool variables = true;  // VariableManager
  bool stage = true;      // the stage and the dressing room
  Figures figures = Figures::Catalogue;
  bool dialogue = true;  // panels, choices, notices, stats panel
  bool menus = true;     // the main menu's purchase windows, shop and settings panels, the popups
  Loading loading = Loading::Overlay;
  bool pictures = true;  // the preloaders of backgrounds, items and stat icons
};

// What was built; null for a part left out.
struct ReaderParts {
  StorageData* storage = nullptr;
  VariableManager* variables = nullptr;
  ParseJson* parseJson = nullptr;
  StoryTale* storyTale = nullptr;
  Narrative* narrative = nullptr;
  HeroHelper* heroHelper = nullptr;
  FiguresWithoutPictures* figures = nullptr;
  DialogueLayer dialogue;
  SayDialog* sayDialog = nullptr;
  MainMenu* mainMenu = nullptr;
  ReaderMenu* readerMenu = nullptr;  // with the menus and the dialogue layer
  LoadingHelper* loading = nullptr;
  PopupManager* popups = nullptr;
};

ReaderParts BuildReaderParts(Element& root, const ReaderPartsOptions& options = {});

}  // namespace fw
