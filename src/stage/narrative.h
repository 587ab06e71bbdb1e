#pragma once
// The reader's stage (background, the speaker's figure, the item picture) and its dressing room.
// This first version remembers what it was asked to show and runs the dressing room's story mode.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assets/picture_shelves.h"
#include "platform/element.h"
#include "platform/routine.h"
#include "stage/dressing_panels.h"
#include "stage/id_storage.h"
#include "state/state_ports.h"
#include "story/story_ports.h"
#include "wire/list_story.h"

namespace fw {

class BackgroundTexture;
class HeroHelper;
class HeroPrefab;
class ItemPrefab;
class OutfitPrefab;
class ParseJson;
class StatPrefab;
class StoryTale;
class TextureHolder;

// The shelves of the series' backgrounds, items and stat icons and the wardrobe's backdrop
// (backgroundTexture, backgroundPrefab, backgroundHolder, AllItem, itemPrefab, itemHolder, AllStat,
// statPrefab, statHolder, BackgoundWardrobe) come from PictureShelves.
class Narrative : public Component, public StoryStage, public DressingSwitch, public PictureShelves {
 public:
  // --- stage fields ---
  IdStorage Left_IdStorage;                           // option values shown on the heroine's side
  IdStorage Right_IdStorage;                          // emotion shown on the other characters' side
  std::vector<BackgroundTexture*> ActiveBackTexture;  // shown recently, for freeing their pictures
  std::vector<HeroPrefab*> heroObject;                // every character figure of the series
  std::string heroPrefab = "HeroFigure";
  Element* heroHolder = nullptr;
  HeroPrefab* GGprefab = nullptr;        // the heroine's figure
  std::vector<OutfitPrefab*> AllOutfit;  // every option record of the series
  std::string outfitPrefab = "OutfitRecord";
  Element* outfitHolder = nullptr;
  Element* itemBG = nullptr;
  Element* itemImage = nullptr;
  Element* itemName = nullptr;  // the item's caption
  Element* mainBackground = nullptr;
  Element* mainBackgroundWide = nullptr;
  Element* middle = nullptr;
  Element* Face = nullptr;
  Element* Emotion = nullptr;
  Element* Decoration = nullptr;
  Element* Dress = nullptr;
  Element* Hair = nullptr;
  Element* rightFace = nullptr;
  Element* rightEmotion = nullptr;
  Element* rightDress = nullptr;
  Element* offscreenLeft = nullptr;
  Element* offscreenRight = nullptr;
  Color invisible{1, 1, 1, 0};
  Color visible{1, 1, 1, 1};
  DressingPanels* sayDialog = nullptr;
  StoryTale* storyTale = nullptr;
  ParseJson* parseJson = nullptr;
  HeroHelper* heroHelper = nullptr;

  // What the stage was last asked to show.
  int32_t shownBackground = 0;
  int32_t shownHero = 0;  // hero id; 0 when the figures are hidden
  std::string shownEmotion;
  std::string shownItem;  // item id; "" when hidden

  // --- dressing-room fields ---
  Element* itemNameText = nullptr;
  Element* optionPriceText = nullptr;  // the shown option's own price ("Цена: 15 ♥"), hidden for a free one
  Element* dressingRoom = nullptr;
  HeroPrefab* dressingHero = nullptr;
  Element* BackgroundDressingRoom = nullptr;
  Element* CostOutfitObject = nullptr;
  Element* OutfitCostText = nullptr;
  Element* CoinImage = nullptr;
  TextureHolder* textureHolderWardrobe = nullptr;  // taken from BackgoundWardrobe at start-up
  Element* face_room = nullptr;
  Element* decoration_room = nullptr;
  Element* dress_room = nullptr;
  Element* hair_room = nullptr;
  Element* faceCount = nullptr;
  Element* decorationCount = nullptr;
  Element* dressCount = nullptr;
  Element* hairCount = nullptr;
  std::vector<OutfitPrefab*> face_roomList;
  std::vector<OutfitPrefab*> decoration_roomList;
  std::vector<OutfitPrefab*> dress_roomList;
  std::vector<OutfitPrefab*> hair_roomList;
  Element* faceObject = nullptr;
  Element* decorationObject = nullptr;
  Element* dressObject = nullptr;
  Element* hairObject = nullptr;
  std::array<ImagePtr, 2> faceSprite, decorationSprite, dressSprite, hairSprite;
  std::string OutfitTarget;
  int currentCostOutfit = 0;
  int faceNum = 0;
  int decorationNum = 0;
  int dressNum = 0;
  int hairNum = 0;
  std::vector<Outfit> dressRoomOutfit;  // free offers of the heroine's dressing steps
  Element* dressingBttn = nullptr;      // has a button part
  Element* playStoryButton = nullptr;   // the reader's advance control
  static constexpr const char* OnDressAnytime = "DressingAnytime";
  static constexpr const char* OnDress = "Dressing";
  static constexpr const char* Off = "Off";
  bool isDressingAnytime = false;

  // --- lifecycle ---
  void Start() override;

  // --- stage ---
  void Visible(Element* image);
  void Invisible(Element* image);
  HeroPrefab* FindHero(const std::string& Name) const;
  void ClearHero() override;
  void SetItem(const std::string& id, bool active) override;
  void SetActive(Element* go, bool toggle);
  void SetBackground(int backgroundId) override;
  void SetFace(const std::string& faceValue, const std::string& heroName) override;
  void SetDress(const std::string& Hero, const std::string& Value) override;
  void SetHair(const std::string& Value) override;
  void SetDecoration(const std::string& value, const std::string& setVariable) override;
  void SetHero(int HeroId, const std::string& emotion) override;
  Routine SmoothColor(Element* control_image, Element* image, Color startColor, Color endColor, float time);

  // --- dressing room ---
  void Dressing(const std::vector<Outfit>& outfits, const std::string& heroName) override;
  void StartDressingAnytime();
  Routine DressingAnytime(float delay);
  void DressingRoomSwitch(const std::string& activ);
  void DressingBttnInteractble(bool activ) override;
  void FaceTarget();
  void DecorationTarget();
  void DressTarget();
  void HairTarget();
  void DressingUpButton();
  void DressingBackButton();
  void DressedHero();
  void ChangeTargetColor();
  bool CheckShopOutfit(const OutfitPrefab* outfitPrefab) const;
  void ContinueButton();
  Routine StartContinueButton(float delay);
  void DestroyTexture();
  Routine UpdateUI();

  // --- what the step player reads ---
  std::optional<StageFigure> Heroine() const override;
  std::vector<StageFigure> Figures() const override;
  Element* PlayStoryButton() const override { return playStoryButton; }
  Element* ItemName() const override { return itemName; }
  Element* StatHolder() const override { return statHolder; }

  // True from a confirmed dressing until the room has closed and the story moved on.
  bool Closing() const { return room_ == Room::kClosing; }
  // True while a room is asked for, open or closing.
  bool RoomBusy() const { return room_ != Room::kClosed; }
  // The layer list and shown index of a layer word; nullptr for any other word.
  std::vector<OutfitPrefab*>* RoomList(const std::string& part);
  int* RoomIndex(const std::string& part);

  // The shown option of a layer (nullptr when the layer offers none).
  OutfitPrefab* ShownOption(const std::string& part);
  // What confirming charges now: the shown options that are paid, not owned and shown on purpose.
  // The price box shows this total.
  int RoomPrice();

 private:
  enum class Room { kClosed, kAnytimeAsked, kOpen, kClosing };
  // What she leaves the room in, per layer (face, decoration, dress, hair): the option put on, or
  // none (she keeps what she wore), and whether it is charged.
  struct Leaving {
    OutfitPrefab* wear = nullptr;
    bool charged = false;
  };
  struct StoryRoom {
    std::vector<Outfit> outfits;
    std::string heroName;
  };
  Routine SetBackgroundRoutine(int backgroundId);
  Routine SetDecorationRoutine(std::string value, std::string setVariable);
  Routine SetHeroRoutine(int HeroId, std::string emotion);
  void OpenStoryRoom(const std::vector<Outfit>& outfits, const std::string& heroName);
  std::array<Leaving, 4> LeavingIn();
  int PriceOf(const OutfitPrefab* option) const;
  void BeginRoom();
  void FirstCostless(const std::string& part);
  void ShowPrice();
  void WriteCounts();
  void SelectTab(const std::string& part);
  void ShowOption(const std::string& part);
  void StepOption(int delta);
  Routine PictureWhenLoaded(OutfitPrefab* option, Element* view);
  Element* RoomView(const std::string& part);
  Element* TabIcon(const std::string& part);
  std::array<ImagePtr, 2>* TabSprites(const std::string& part);
  Room room_ = Room::kClosed;
  uint64_t anytimeAsked_ = 0;            // counts requests; a dropped one sees a newer count
  std::optional<StoryRoom> storyWaits_;  // a story room asked for while the anytime room was open
  std::array<bool, 4> chosen_{};         // the player stepped to the shown option of the layer
  std::array<std::vector<OutfitPrefab*>, 4> wornAtOpening_;
  std::array<std::string, 4> keptUrls_;  // pictures of what she leaves in, kept by DestroyTexture
  bool advanceShownBefore_ = true;       // the advance control's state when the anytime room opened
  uint64_t backgroundCalls_ = 0;         // SetBackground calls so far; the latest one wins
};

}  // namespace fw
