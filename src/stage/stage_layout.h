#pragma once
// The reader's stage and dressing room, laid out at the reference resolution (1080x1920).
//
// Templates registered: "HeroFigure", "OutfitRecord".
// Element names: "Stage", "PlayStoryButton" (the advance control), "DressingRoom",
// "DressingBttn", "FaceTab", "DecorationTab", "DressTab", "HairTab", "DressUp", "DressBack",
// "DressContinue", "StatIcons".
#include "platform/element.h"
#include "story/list_story.h"

namespace fw {

class Narrative;

void RegisterStageTemplates();
Narrative& BuildStageLayer(Element& parent);

// One figure per character and one option record per option of every outfit variable (pictures
// are not fetched here), filed in the figures' layer lists and in the stage's AllOutfit.
void CreateSeriesFigures(Narrative& narrative, const ListStory& document);

}  // namespace fw

namespace fw {

// Until the picture preloaders exist: when a series document arrives, make its figures at once
// and count the pictures as set up, so the reader does not wait for downloads that never start.
void InstallFigureOnlyPreloaders();

}  // namespace fw
