/*
 * Shows one of three panels at a time and runs the purchase windows of the screen. The thank-you
 * window is a chain of routines: PrintShowWindow makes it visible and starts PrintShow, which
 * fills in the icon and amount, starts a fade-in, waits and starts a fade-out. Both fades are
 * SmoothColor with its start and end colours swapped, and the last one hides the window. The text
 * fades share state through endThanksTextColor, which SmoothColor sets before its loop.
 */
#include "library/main_menu.h"

#include "assets/loading_helper.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "stage/narrative.h"

namespace fw {

namespace {

Color ColorOf(Element* element) {
  // Text takes precedence over a picture, here and in SetColor, so a colour is read from the same
  // part it is written to.
  if (!element) return {};
  if (element->text) return element->text->color;
  if (element->picture) return element->picture->color;
  return {};
}

void SetColor(Element* element, Color color) {
  if (!element) return;
  if (element->text)
    element->text->color = color;
  else
    element->EnsurePicture().color = color;
}

Color WithAlpha(Color color, float a) {
  color.a = a;
  return color;
}

}  // namespace

MainMenu* MainMenu::Instance() { return LiveInstance<MainMenu>::Get(); }

void MainMenu::Awake() {
  // The navigation port is claimed only by the menu that won the instance, so a second menu on the
  // screen does not take it over.
  if (LiveInstance<MainMenu>::Claim(this)) ClaimPort<MenuNavigation>(this);
}

void MainMenu::Start() {
  Main();
  if (!narrative) narrative = Runtime::Current().FindObjectOfType<Narrative>();
}

void MainMenu::OnDestroy() {}

void MainMenu::ShowPanel(Element* shown) {
  // Panels that are not set are skipped, and passing null as the shown panel hides all three.
  for (Element* panel : {settingsPanel, shopPanel, mainPanel})
    if (panel) panel->SetActive(panel == shown);
}

void MainMenu::Main() { ShowPanel(mainPanel); }
void MainMenu::Settings() { ShowPanel(settingsPanel); }
void MainMenu::Shop() { ShowPanel(shopPanel); }

void MainMenu::DressingAnytime() {
  // The main panel comes back first, so settings or shop do not stay open over the dressing room.
  Main();
  if (narrative) narrative->StartDressingAnytime();
}

void MainMenu::ExitApplication() { Runtime::Current().Quit(); }

void MainMenu::BackToMenu() { Runtime::Current().LoadScreen(LoadingHelper::kLibraryScreen); }

void MainMenu::TogglePopapPanel(bool toggle) {
  if (imagePrint) imagePrint->SetActive(toggle);
  if (Element* background = WindowBackground()) background->SetActive(toggle);
  if (textPrint) textPrint->SetActive(toggle);
}

void MainMenu::ToggleFailShopPopap(bool toggle, bool isProcessing, const std::string& idPurchaseID) {
  if (FailShopPanel) FailShopPanel->SetActive(toggle);
  // The id and the two states are written even when the popup is being hidden, so closing with an
  // empty id also clears the old text.
  if (PurchaseID) PurchaseID->EnsureText().text = idPurchaseID;
  if (ProcessPurchase) ProcessPurchase->SetActive(isProcessing);
  if (FailPurchase) FailPurchase->SetActive(!isProcessing);
}

void MainMenu::PrintShowWindow(int countStar, int countHeart, int typePurchase) {
  TogglePopapPanel(true);
  StartRoutine(PrintShow(countStar, countHeart, typePurchase));
}

Routine MainMenu::PrintShow(int countStar, int countHeart, int typePurchase) {
  TogglePopapPanel(true);
  // The type is checked before it picks an icon, because the array holds just two. Any type other
  // than 0, 1 or 2 leaves the icon and amount as they were.
  if (typePurchase == 1 || typePurchase == 0) {
    const Picture& sprite = typePurchaseSprite[typePurchase == 1 ? 1 : 0];
    if (imageTypePurchase) imageTypePurchase->EnsurePicture().image = sprite.image;
    if (countText) countText->EnsureText().text = std::to_string(typePurchase == 1 ? countStar : countHeart);
  } else if (typePurchase == 2) {
    // A bundle: the hearts by the heart, the stars after them; a part it does not hold is left out
    // (an offer of hearts alone reads "140", not "140 ★0").
    bool starsOnly = countHeart == 0 && countStar > 0;
    if (imageTypePurchase) imageTypePurchase->EnsurePicture().image = typePurchaseSprite[starsOnly ? 1 : 0].image;
    // A bundle of 10 stars and 100 hearts reads "100 ★10" beside the heart; 10 stars alone read
    // "10" beside the star.
    std::string count = starsOnly ? std::to_string(countStar) : std::to_string(countHeart);
    if (!starsOnly && countStar > 0) count += " ★" + std::to_string(countStar);
    if (countText) countText->EnsureText().text = count;
  }
  Element* background = WindowBackground();
  DelayVisible(background, imageTypePurchase, textPrint, countText);
  // The wait starts along with the 1.5 second fade-in, so the window stands at full strength for
  // about half a second before it fades out.
  co_await WaitSeconds(2);
  DelayInvisible(background, imageTypePurchase, textPrint, countText);
}

void MainMenu::DelayVisible(Element* imageBG, Element* imageType, Element* thanksText, Element* countTextElement) {
  StartRoutine(SmoothColor(imageBG, imageType, thanksText, countTextElement, invisible, visible, 1.5f, false));
}

void MainMenu::DelayInvisible(Element* imageBG, Element* imageType, Element* thanksText, Element* countTextElement) {
  StartRoutine(SmoothColor(imageBG, imageType, thanksText, countTextElement, visible, invisible, 1.5f, true));
}

// Runs across many frames, so the colours are taken by value; the elements are plain pointers and
// must outlive the fade.
Routine MainMenu::SmoothColor(Element* imageBG, Element* imageType, Element* thanksText, Element* countTextElement,
                              Color startColor, Color endColor, float time, bool Invisible) {
  SetColor(imageBG, startColor);
  SetColor(imageType, startColor);
  if (thanksText) {
    Color thanks = ColorOf(thanksText);
    // The texts keep their own colour and change only in alpha, since the white of visible and
    // invisible is meant for the pictures.
    if (startColor == visible) {
      SetColor(thanksText, WithAlpha(thanks, 1));
      endThanksTextColor = WithAlpha(thanks, 0);
      SetColor(countTextElement, WithAlpha(ColorOf(countTextElement), 1));
      endCountTextColor = WithAlpha(thanks, 0);
    } else if (startColor == invisible) {
      SetColor(thanksText, WithAlpha(thanks, 0));
      // On the way in, the amount takes over the thank-you text's colour.
      SetColor(countTextElement, WithAlpha(thanks, 0));
      endThanksTextColor = WithAlpha(thanks, 1);
      SetColor(countTextElement, WithAlpha(ColorOf(countTextElement), 0));
      endCountTextColor = WithAlpha(thanks, 1);
    }
  }
  float elapsed = 0;
  while (elapsed <= time) {
    float t = elapsed / time;
    // Each step starts from the colour already reached, not from startColor, so the fade runs
    // ahead of a straight line: with frames of 0.15 s the alpha goes 0, 0.1, 0.28.
    Color now = Color::Lerp(ColorOf(imageBG), endColor, t);
    SetColor(imageBG, now);
    SetColor(imageType, now);
    if (thanksText) {
      // The text starts from the background's new alpha and moves on by the same share, so it
      // leads slightly: 0.19 when the background is at 0.1.
      float a = now.a + (endThanksTextColor.a - now.a) * std::min(t, 1.0f);
      SetColor(thanksText, WithAlpha(ColorOf(thanksText), a));
      SetColor(countTextElement, WithAlpha(ColorOf(countTextElement), a));
    }
    elapsed += Runtime::Current().DeltaTime();
    co_await NextFrame();
  }
  // The fade-in passes false here, as hiding the window then would cut off the wait in PrintShow.
  if (Invisible) TogglePopapPanel(false);
}

}  // namespace fw
