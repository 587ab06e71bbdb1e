/*
 * Passes the static events of IAPManager on to the server client. A consumable purchase and a
 * failure both end in SendPurchase, told apart by the reason argument, while a non-consumable
 * purchase is just logged. Start subscribes and keeps the ids that OnDestroy needs to unsubscribe.
 */
#include "rewards/iap_game_helper.h"

#include "platform/log.h"
#include "platform/runtime.h"
#include "rewards/iap_manager.h"
#include "server/parse_json.h"
#include "wire/products.h"

namespace fw {

void IAPGameHelper::Start() {
  FindServerClient();
  // The events are static and outlive this component, and the handlers capture this. Without the
  // stored ids a purchase after OnDestroy would still call into the destroyed object.
  consumable_ = IAPManager::OnPurchaseConsumable.Subscribe(
      [this](const PurchaseEventArgs& args) { IAPManager_OnPurchaseConsumable(args); });
  nonConsumable_ = IAPManager::OnPurchaseNonConsumable.Subscribe(
      [this](const PurchaseEventArgs& args) { IAPManager_OnPurchaseNonConsumable(args); });
  failed_ = IAPManager::PurchaseFailed.Subscribe([this](const StoreProduct* product, PurchaseFailureReason reason) {
    IAPManager_OnFailedPurchase(product, reason);
  });
}

void IAPGameHelper::OnDestroy() {
  IAPManager::OnPurchaseConsumable.Unsubscribe(consumable_);
  IAPManager::OnPurchaseNonConsumable.Unsubscribe(nonConsumable_);
  IAPManager::PurchaseFailed.Unsubscribe(failed_);
}

void IAPGameHelper::FindServerClient() {
  Runtime& rt = Runtime::Current();
  // The server client is looked up afresh on every call and may come back null; mainMenu is kept
  // once found.
  parseJson = rt.FindObjectOfType<ParseJson>();
  if (!mainMenu) mainMenu = rt.FindObjectOfType<PurchaseWindows>();
}

void IAPGameHelper::RecordProduct(const std::string& id, const std::string& transactionId) {
  Log(transactionId);
  // The figures of this product only, never those of an earlier one.
  const ProductInfo* p = FindProduct(id);
  // An id missing from the catalogue gives 0, 0 and -1, and -1 matches none of the window types 0
  // to 2.
  countStar = p ? p->points : 0;
  countHeart = p ? p->coins : 0;
  typePurchase = p ? p->windowType : -1;
}

void IAPGameHelper::IAPManager_OnPurchaseConsumable(const PurchaseEventArgs& args) {
  FindServerClient();
  const StoreProduct& product = args.purchasedProduct;
  RecordProduct(product.id, product.transactionID);
  if (parseJson)
    parseJson->SendPurchase(product, PurchaseFailureReason::Unknown);
  else
    LogError("-------Error: SendPurchase: no server client for " + product.id);
  Log("You purchase: " + product.id + " - Consumable");
}

void IAPGameHelper::IAPManager_OnPurchaseNonConsumable(const PurchaseEventArgs& args) {
  Log("You purchase: " + args.purchasedProduct.id + " - NonConsumable");
}

void IAPGameHelper::IAPManager_OnFailedPurchase(const StoreProduct* product, PurchaseFailureReason failureReason) {
  // A product the store does not know has no data to report from.
  if (!product) {
    LogWarning(std::string("Purchase failed without a product: ") + ToString(failureReason));
    return;
  }
  if (!parseJson) FindServerClient();
  // Reported for support and shown as a failure (by the server client), never as a thank-you.
  if (parseJson) parseJson->SendPurchase(*product, failureReason);
}

}  // namespace fw
