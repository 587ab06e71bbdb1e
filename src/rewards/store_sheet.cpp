/*
 * Puts up a modal purchase sheet and turns whichever way the reader leaves it into a single yes or
 * no. The buttons, the back action and a tap on the backdrop share one closure, which removes the
 * sheet and passes on the answer.
 */
#include "rewards/store_sheet.h"

#include <cmath>
#include <memory>
#include <string>

#include "platform/layout.h"

namespace fw {

namespace {
const Color kSheet{0.98f, 0.97f, 0.99f, 1};
const Color kInk{0.12f, 0.08f, 0.14f, 1};
const Color kBuy{0.62f, 0.12f, 0.3f, 1};
const Color kCancel{0.36f, 0.3f, 0.42f, 1};
}  // namespace

std::string PriceText(const ProductMetadata& metadata) {
  // Rounds to the nearest whole unit: 2989.6 in "RUB" gives "2990 ₽".
  const auto whole = static_cast<long long>(std::llround(metadata.localizedPrice));
  const std::string currency =
      metadata.isoCurrencyCode.empty() || metadata.isoCurrencyCode == "RUB" ? "₽" : metadata.isoCurrencyCode;
  return std::to_string(whole) + " " + currency;
}

void ShowStoreSheet(Element& root, const StoreProduct& product, std::function<void(bool buy)> answer) {
  if (Element* old = root.Find("StoreSheet"); old && !old->IsBeingDestroyed()) Destroy(old);
  Element& sheet = AddModalBackdrop(root, "StoreSheet", {0, 0, 0, 0.6f});
  // One answer, whichever way comes first; the sheet goes with it.
  auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
  ElementHandle self = sheet.handle();
  // Copies of this closure share `once`, so the first call uses up the answer for them all. It is
  // emptied before the call, so a second tap, or one made from within the answer, stops at the
  // check above.
  auto decide = [once, self](bool buy) {
    if (Element* e = self.Get(); e && !e->IsBeingDestroyed()) Destroy(e);
    if (!*once) return;
    auto call = std::move(*once);
    *once = nullptr;
    call(buy);
  };
  sheet.onBack = [decide] { decide(false); };
  Element& window = AddPanel(sheet, "StoreSheetWindow", {0, kReferenceSize.y - 720}, {kReferenceSize.x, 720}, kSheet);
  // Keeps taps on the window from reaching the backdrop, whose click cancels.
  window.pointer.emplace().blocksPointer = true;
  AddLabel(window, "StoreSheetTitle", "Подтверждение покупки", {60, 50}, {960, 80}, 46, kInk, TextAlign::Center, true);
  AddLabel(window, "StoreSheetProduct", product.metadata.localizedTitle, {60, 170}, {960, 90}, 50, kInk,
           TextAlign::Center);
  AddLabel(window, "StoreSheetPrice", PriceText(product.metadata), {60, 270}, {960, 110}, 72, kInk, TextAlign::Center,
           true);
  // The two buttons span 60 to 530 and 550 to 1020, the same column as the labels.
  AddButton(window, "StoreSheetBuy", "Купить", {60, 430}, {470, 130}, 50, kBuy, [decide] { decide(true); });
  AddButton(window, "StoreSheetCancel", "Отмена", {550, 430}, {470, 130}, 50, kCancel, [decide] { decide(false); });
  // A tap beside the window cancels, as on a phone.
  sheet.EnsureButton().AddListener([decide] { decide(false); });
}

}  // namespace fw
