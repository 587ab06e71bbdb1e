#pragma once
// The screen's menu: switches between the main, settings and shop panels, opens the dressing room
// from the menu, quits or returns to the library, and owns the two purchase windows: the fading
// thank-you window of a currency grant and the purchase popup (in progress / failed).
// One live instance per screen.
#include <array>
#include <string>

#include "assets/loading_helper.h"
#include "platform/element.h"
#include "platform/image.h"
#include "platform/routine.h"
#include "server/followups.h"

namespace fw {

class Narrative;

class MainMenu : public Component, public PurchaseWindows, public MenuNavigation {
 public:
  // --- fields, in declaration order ---
  Element* settingsPanel = nullptr;
  Element* shopPanel = nullptr;
  Element* mainPanel = nullptr;
  Element* FailShopPanel = nullptr;
  Element* FailPurchase = nullptr;
  Element* ProcessPurchase = nullptr;
  Element* PurchaseID = nullptr;
  std::array<Picture, 2> typePurchaseSprite;  // [0] heart, [1] star (picture and tint)
  Element* imagePrint = nullptr;              // the window; child 0 is its background image
  Element* imageTypePurchase = nullptr;
  Element* textPrint = nullptr;
  Element* countText = nullptr;
  Color invisible{1, 1, 1, 0};
  Color visible{1, 1, 1, 1};
  Color endThanksTextColor{1, 1, 1, 0};
  Color endCountTextColor{1, 1, 1, 0};
  Narrative* narrative = nullptr;

  static MainMenu* Instance();

  // Claims the instance and registers the purchase follow-ups of the server client.
  void Awake() override;
  // Main panel; finds the stage director.
  void Start() override;
  void OnDestroy() override;

  void Main();
  void Settings();
  void Shop() override;
  void DressingAnytime();
  void ExitApplication();
  void BackToMenu() override;
  void TogglePopapPanel(bool toggle);
  void ToggleFailShopPopap(bool toggle, bool isProcessing, const std::string& idPurchaseID) override;
  void PrintShowWindow(int countStar, int countHeart, int typePurchase) override;
  void DelayVisible(Element* imageBG, Element* imageType, Element* thanksText, Element* countTextElement);
  void DelayInvisible(Element* imageBG, Element* imageType, Element* thanksText, Element* countTextElement);

  // Background of the thank-you window (child 0 of imagePrint).
  Element* WindowBackground() const { return imagePrint ? imagePrint->Child(0) : nullptr; }

 private:
  Routine PrintShow(int countStar, int countHeart, int typePurchase);
  Routine SmoothColor(Element* imageBG, Element* imageType, Element* thanksText, Element* countTextElement,
                      Color startColor, Color endColor, float time, bool Invisible);
  void ShowPanel(Element* shown);
};

}  // namespace fw
