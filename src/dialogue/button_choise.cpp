/*
 * Handles a tap on an answer: the price is checked and taken, the story moves to the chosen step
 * and the scene plays on. SayDialog fills blockId, step and CostValue when it opens the menu, and
 * the tap reads them here. The story player, the panels and the server client are looked up on
 * enable, and again on a tap when one is missing.
 */
#include "dialogue/button_choise.h"

#include "dialogue/say_dialog.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/variable_manager.h"
#include "story/story_tale.h"

namespace fw {

void ButtonChoise::OnEnable() {
  auto& rt = Runtime::Current();
  if (!storyTale) storyTale = rt.FindObjectOfType<StoryTale>();
  if (!sayDialog) sayDialog = rt.FindObjectOfType<SayDialog>();
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
}

// With 5 coins a price of 5 passes and 6 fails; coinsFree passes whatever the price.
bool ButtonChoise::CanPay() const {
  auto* vm = VariableManager::Instance();
  if (!vm) return false;
  return (vm->coins >= CostValue && CostValue >= 0) || vm->coinsFree;
}

void ButtonChoise::OnClickButton() {
  if (!storyTale || !sayDialog || !parseJson) OnEnable();  // the menu may be filled before the screen is complete
  auto* vm = VariableManager::Instance();
  if (!vm || !storyTale) return;
  if (!CanPay()) {
    if (sayDialog) {
      sayDialog->ChangeColor(imageBttn, red);
      sayDialog->ShowShortfall(CostValue, vm->coins);
    }
    return;
  }
  if (!vm->coinsFree && CostValue != 0) vm->CoinsMinus(CostValue);
  // An index into the document's steps; when it falls outside them, `step` stays the chosen one.
  storyTale->blockNumber = storyTale->FindNextBlock(blockId);
  // The answer is not shown again as a line.
  ::fw::Step* chosen = step;
  if (parseJson) {
    auto& steps = parseJson->seriaData.Steps;
    if (storyTale->blockNumber >= 0 && static_cast<std::size_t>(storyTale->blockNumber) < steps.size())
      chosen = &steps[static_cast<std::size_t>(storyTale->blockNumber)];
  }
  if (chosen) {
    chosen->Text = "";
    chosen->Hero = "";
  }
  if (parseJson) parseJson->SaveSteps(blockId, 0, CostValue);
  if (sayDialog) sayDialog->HideButton();
  StoryStage* narrative =
      storyTale->narrative ? storyTale->narrative : Runtime::Current().FindObjectOfType<StoryStage>();
  if (Element* advance = narrative ? narrative->PlayStoryButton() : nullptr) advance->SetActive(true);
  storyTale->PlayStoryScene(false);
}

}  // namespace fw
