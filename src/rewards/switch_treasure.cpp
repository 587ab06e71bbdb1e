/*
 * Switches the shop between its star and heart panels by showing one, hiding the other and
 * recolouring both tab labels; panels and labels that are null are skipped.
 */
#include "rewards/switch_treasure.h"

#include "platform/log.h"
#include "platform/runtime.h"

namespace fw {

namespace {
void Tint(Element* label, const Color& color) {
  if (!label) return;
  label->EnsureText().color = color;
}
}  // namespace

void SwitchTreasure::Update(float) {
  const Keyboard& keys = Runtime::Current().keyboard;
  if (!keys.present) return;
  // With Q and E pressed in the same frame the heart panel stays, since its check runs last.
  if (keys.GetKeyDown("q")) StarButton();
  if (keys.GetKeyDown("e")) HeartButton();
}

void SwitchTreasure::StarButton() {
  Log("Star");
  if (starPanel) starPanel->SetActive(true);
  if (heartPanel) heartPanel->SetActive(false);
  Tint(star, kActive);
  Tint(heart, kInactive);
}

void SwitchTreasure::HeartButton() {
  Log("Heart");
  if (heartPanel) heartPanel->SetActive(true);
  if (starPanel) starPanel->SetActive(false);
  Tint(heart, kActive);
  Tint(star, kInactive);
}

}  // namespace fw
