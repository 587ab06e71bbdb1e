#pragma once
// One character's figure: the outfit options of each layer and the option worn in each.
#include <cstdint>
#include <string>
#include <vector>

#include "assets/preload_records.h"
#include "platform/element.h"
#include "platform/routine.h"
#include "wire/list_story.h"

namespace fw {

class HeroHelper;
class OutfitPrefab;
class ParseJson;
class Narrative;

// `texture` (from PictureRecord) is the portrait.
class HeroPrefab : public Component, public PictureRecord {
 public:
  int32_t Id = 0;
  int32_t Type = 0;  // 1 heroine, 0 other character
  std::string Title;
  std::string Name;  // "GG" for the heroine
  std::string faceName;
  std::vector<OutfitPrefab*> face, emotion, decoration, dress, hair;
  std::vector<OutfitPrefab*> face_dressed, emotion_dressed, decoration_dressed, dress_dressed, hair_dressed;
  ParseJson* parseJson = nullptr;
  Narrative* narrative = nullptr;
  HeroHelper* heroHelper = nullptr;
  HeroPrefab* heroPrefab = nullptr;
  std::string _outfitName;
  bool itsGG = false;
  bool changeOutfit = false;

  const std::string& FaceName() const { return faceName; }
  bool ItsGG() const { return itsGG; }
  bool ChangingHero() const { return changeOutfit; }

  void Start() override;
  // Takes the stage and its role (heroine or not) at once and starts the restoring of the worn
  // outfits; Start does the same when it has not run.
  void Setup();
  OutfitPrefab* OutfitFinder(const std::string& outfitName) const;
  bool OutfitCheck(const std::string& outfitName) const;
  void OutfitDressed(OutfitPrefab* outfitDressed);
  void AddOutfitSession(const std::vector<Outfit>& outfits);
  // Restores the worn options from the session variables once most pictures are set up.
  Routine LoadDressedOutfit();
  // Waits, then lets the platform release pictures no longer referenced.
  Routine ChangerFace(float delay);

  // The option list and worn list of a layer word; nullptr for any other word.
  std::vector<OutfitPrefab*>* Layer(const std::string& part);
  std::vector<OutfitPrefab*>* Dressed(const std::string& part);

 private:
  bool setUp_ = false;
};

}  // namespace fw
