#pragma once
// The reader's catalogue of the characters and outfit pictures of the series being read: makes one
// figure per character and one option record per picture the series can show, and files their
// downloads in the loading screen's queues. One per reader screen.
#include <string>
#include <vector>

#include "assets/preload_records.h"
#include "platform/element.h"
#include "platform/routine.h"
#include "server/followups.h"
#include "wire/list_story.h"

namespace fw {

class AssyncDownload;
class Narrative;
class OutfitPrefab;
class ParseJson;

class HeroHelper : public Component, public FigurePreloader, public OutfitCatalogue {
 public:
  // --- fields, in declaration order ---
  ParseJson* parseJson = nullptr;
  Narrative* narrative = nullptr;
  AssyncDownload* assyncDownload = nullptr;  // own texture-cache worker, on this element
  std::vector<std::string> SeriaOutfit;      // outfit keys named by dressing steps and outfit effects
  std::string OutfitPath;                    // folder of outfit pictures ("Outfit")

  // Runs when the reader screen is built, before its first frame.
  void Awake() override;

  // One figure per character of the series; portraits queued.
  AssyncDownload* PictureWorker() override { return assyncDownload; }

  void HeroDownloder() override;
  // Appends the outfit keys the series names (never clears the list).
  void GetSeriaOutfit();
  // Starts OutfitDownloaders.
  void OutfitDownloader() override;
  Routine OutfitDownloaders();
  // Makes sure the outfit VarId/Value has a record whose picture is loading; does all at once.
  void FinderOutfitSeriaData(int VarId, const std::string& Value);
  // Reloads the picture of a record whose texture was freed.
  void LoadStorageOutfit(OutfitPrefab* outfitPrefab);
  Routine LoadStorageOutfit_start(OutfitPrefab* outfitPrefab);

 private:
  void TakeReferences();
};

// The option record of one outfit picture, made from the stage's template under its outfit holder
// and filed in AllOutfit; nullptr when the template makes none.
OutfitPrefab* MakeOutfitRecord(Narrative& narrative, const Variable& variable, const Images& option);

}  // namespace fw
