#pragma once
// The reader's stage and dressing room, laid out at the reference resolution (1080x1920).
//
// Templates registered: "HeroFigure", "OutfitRecord".
// Holders: "BackgroundHolder", "HeroHolder", "OutfitHolder", "ItemHolder", "StatIcons"; their
// records carry pictures and are never drawn. The dressing button opens the anytime dressing room.
// Element names: "Stage", "PlayStoryButton" (the advance control), "DressingRoom",
// "DressingBttn", "FaceTab", "DecorationTab", "DressTab", "HairTab", "DressUp", "DressBack",
// "DressContinue", "StatIcons".
#include "platform/element.h"
#include "server/followups.h"
#include "wire/list_story.h"

namespace fw {

class HeroHelper;
class Narrative;

void RegisterStageTemplates();
Narrative& BuildStageLayer(Element& parent);

// The reader's outfit catalogue (element "HeroHelper"), which the server client's figure and
// outfit follow-ups call. Build it after the stage.
HeroHelper& BuildHeroHelper(Element& parent);

// One figure per character and one option record per option of every outfit variable (pictures
// are not fetched here), filed in the figures' layer lists and in the stage's AllOutfit.
void CreateSeriesFigures(Narrative& narrative, const ListStory& document);

}  // namespace fw

namespace fw {

// Offline play, which serves no pictures, in place of the outfit catalogue and the picture
// preloaders: when a series document arrives, make its figures at once and count the pictures as
// set up, so the reader does not wait for downloads that never start.
class FiguresWithoutPictures : public Component, public FigurePreloader, public StatPreloader {
 public:
  void HeroDownloder() override;
  void OutfitDownloader() override {}
  void StatDownloader() override;
};
FiguresWithoutPictures& BuildFiguresWithoutPictures(Element& parent);

}  // namespace fw
