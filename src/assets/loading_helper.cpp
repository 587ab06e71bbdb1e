#include "assets/loading_helper.h"

#include <cmath>

#include "platform/runtime.h"
#include "server/parse_json.h"
#include "stage/narrative.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"

namespace fw {

LoadingHelper* LoadingHelper::instance() {
  if (!Runtime::HasCurrent()) return nullptr;
  return LiveInstance<LoadingHelper>::Get();
}

void LoadingHelper::Awake() { LiveInstance<LoadingHelper>::Claim(this); }

void LoadingHelper::Start() {
  auto& rt = Runtime::Current();
  CloseLowHeartBttn();
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
  LoadingAnimation(false);
  if (rt.CurrentScreenIndex() == kReaderScreen) {
    if (!narrative) narrative = rt.FindObjectOfType<Narrative>();
    if (bookInfo) bookInfo->SetActive(true);
    if (gameInfo) gameInfo->SetActive(false);
    if (StorageData* storage = StorageData::Instance()) {
      if (readProgressText)
        readProgressText->EnsureText().text =
            "Серия " + std::to_string(storage->numberSeria) + " из " + std::to_string(storage->CountSeries);
      if (currentBookText) currentBookText->EnsureText().text = storage->bookName;
    }
    ProgressLoadImage = 0;
  } else {
    if (bookInfo) bookInfo->SetActive(false);
    if (gameInfo) gameInfo->SetActive(true);
  }
  Element::MarkDirty();
}

void LoadingHelper::Update(float /*dt*/) {
  if (AllImageCount == 0) return;
  double p = std::nearbyint(static_cast<double>(_imageSetuped) / AllImageCount * 100.0);  // halves to even
  int32_t percent = static_cast<int32_t>(p);
  if (percent > 100) percent = 100;
  std::string shown = std::to_string(percent < 0 ? -percent : percent) + "%";
  if (shown != _textLoad) TextLoad(shown);
  ProgressLoadImage = percent;
}

// --- loading overlay -----------------------------------------------------------------------

void LoadingHelper::FindOverlay() {
  auto& rt = Runtime::Current();
  if (!Loading) Loading = rt.FindElement("Loading");
  if (!panelFade) panelFade = rt.FindElement("panelFade");
  if (!textLoad) textLoad = rt.FindElement("textLoad");
  if (!animatorLoading && Loading && Loading->animator) animatorLoading = &*Loading->animator;
  if (!animatorPanelFade && panelFade && panelFade->animator) animatorPanelFade = &*panelFade->animator;
}

void LoadingHelper::LoadingAnimation(bool switcher) {
  if (LoadingOut) return;
  FindOverlay();
  if (switcher) {
    if (animatorLoading) animatorLoading->SetTrigger("Loading_Out");
    LoadingOut = true;
  } else {
    if (animatorLoading) animatorLoading->SetTrigger("Loading_In");
    LoadingOut = false;
  }
  Element::MarkDirty();
}

void LoadingHelper::TextLoad(const std::string& value) {
  _textLoad = value;
  if (textLoad) {
    textLoad->EnsureText().text = value;
    Element::MarkDirty();
  }
}

bool LoadingHelper::EndOfLoading(int32_t value, int32_t total) {
  if (total == 0) return false;
  return value / total * 100 >= 99;
}

void LoadingHelper::BookSetuped(int32_t value) {
  _bookSetuped = value;
  if (EndOfLoading(value, AllBookCount)) LoadingAnimation(true);
}

void LoadingHelper::ImageSetuped(int32_t value) {
  _imageSetuped = value;
  if (EndOfLoading(value, AllImageCount) && Runtime::Current().CurrentScreenIndex() == kReaderScreen &&
      AllImageCount >= 3)
    LoadingAnimation(true);
}

// --- error panel -----------------------------------------------------------------------------

void LoadingHelper::NoInternetConection(const std::string& Fail) {
  lastError_ = Fail;
  if (errorRewardPanel) {
    errorRewardPanel->SetActive(true);
    Element* content = errorRewardPanel->Child(0);
    Element* button = content ? content->Child(3) : nullptr;
    if (button) {
      Button& b = button->EnsureButton();
      b.RemoveAllListeners();
      b.AddListener([this] { BackToMenu(); });
    }
  }
  if (messageErrorReward) messageErrorReward->EnsureText().text = Fail;
  Element::MarkDirty();
}

void LoadingHelper::InternetConection() {
  if (errorRewardPanel) errorRewardPanel->SetActive(false);
  Element::MarkDirty();
}

bool LoadingHelper::ErrorPanelOpen() const { return errorRewardPanel && errorRewardPanel->activeSelf(); }

// --- fades and screen changes -------------------------------------------------------------------

void LoadingHelper::PlayFade(const std::string& clip) {
  FindOverlay();
  if (animatorPanelFade) animatorPanelFade->SetTrigger(clip);
  Element::MarkDirty();
}

void LoadingHelper::FadeEffect() { PlayFade("FadeEffect"); }
void LoadingHelper::FadeIn() { PlayFade("FadeIn"); }
void LoadingHelper::FadeOut() { PlayFade("FadeOut"); }

void LoadingHelper::LoadStory() {
  StorageData* storage = StorageData::Instance();
  VariableManager* variables = VariableManager::Instance();
  int32_t points = variables ? variables->points : 0;
  if (storage && storage->status == 0 && points == 0) {
    if (lowStarPanel) lowStarPanel->SetActive(true);
    Element::MarkDirty();
    return;
  }
  FadeOut();
  StartRoutine(LoadSceneAfterFade(kReaderScreen));
}

void LoadingHelper::LoadMainMenu() {
  FadeOut();
  StartRoutine(LoadSceneAfterFade(kLibraryScreen));
}

Routine LoadingHelper::LoadSceneAfterFade(int index) {
  co_await WaitSeconds(2);
  Runtime::Current().LoadScreenAsync(index);
}

void LoadingHelper::BackToMenu() { Runtime::Current().LoadScreen(kLibraryScreen); }

void LoadingHelper::CloseLowHeartBttn() {
  if (lowStarPanel) lowStarPanel->SetActive(false);
  Element::MarkDirty();
}

}  // namespace fw
