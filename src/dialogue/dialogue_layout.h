#pragma once
// The reader's dialogue layer, laid out at the reference resolution (1080x1920): panels, title,
// print note, name entry, currency strip and shop, choice buttons, stat notices and the stats
// panel. The reader screen, the authoring tool and tests share it.
//
// Templates registered: "ChoiceButton", "StatNotice", "StatEntry".
// Element names (for automation): "PanelAuthor", "PanelHero", "PanelGG", "Title", "PrintNote",
// "EnterNamePanel", "NamePrompt", "NameInput", "NameCount", "NameConfirm", "ScoreUI", "ShopPanel", "ShopClose",
// "Choices", "Choice1".."ChoiceN", "StatHolder", "EndPanel", "StatsPanel", "StatsButton".
#include "platform/element.h"

namespace fw {

class SayDialog;
class Stats;
class PlayerDataHelper;

struct DialogueLayer {
  Element* root = nullptr;
  SayDialog* sayDialog = nullptr;
  Stats* stats = nullptr;
  PlayerDataHelper* playerData = nullptr;
};

inline constexpr int kChoiceButtons = 6;

// Registers the layer's templates with the current runtime (done by BuildDialogueLayer too).
void RegisterDialogueTemplates();
DialogueLayer BuildDialogueLayer(Element& parent, int choiceButtons = kChoiceButtons);

}  // namespace fw
