#include "rewards/iap_game_helper.h"

#include "platform/log.h"
#include "platform/runtime.h"
#include "rewards/iap_manager.h"
#include "server/parse_json.h"

namespace fw {

namespace {
struct Pack {
  const char* id;
  int stars;   // -1: keeps the previous value
  int hearts;  // -1: keeps the previous value
  int type;    // -1: keeps the previous value
};

const Pack kStarPacks[] = {
    {"star_5", 5, -1, 1},   {"star_15", 15, -1, 1},   {"star_30", 30, -1, 1},
    {"star_70", 70, -1, 1}, {"star_200", 200, -1, 1},
};
const Pack kHeartPacks[] = {
    {"heart_20", -1, 20, 0},   {"heart_60", -1, 60, 0},   {"heart_140", -1, 140, 0},
    {"heart_300", -1, 300, 0}, {"heart_600", -1, 600, 0}, {"heart_1500", -1, 1500, 0},
};
const Pack kBundles[] = {
    {"constant_sale_h150_s10", 10, 150, 2},
    {"hot_sale_h140", -1, 140, 2},
    {"easy_start_h50_s2", 2, 50, 2},
};
const Pack kCards[] = {
    {"bonus_card", -1, -1, 2},
    {"vip_pass", -1, -1, -1},
    {"vip_card", -1, -1, -1},
};
}  // namespace

void IAPGameHelper::Start() {
  FindServerClient();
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

void IAPGameHelper::FindServerClient() { parseJson = Runtime::Current().FindObjectOfType<ParseJson>(); }

void IAPGameHelper::RecordProduct(const std::string& id, const std::string& transactionId) {
  auto apply = [&](const auto& table) {
    for (const Pack& p : table)
      if (id == p.id) {
        if (p.stars >= 0) countStar = p.stars;
        if (p.hearts >= 0) countHeart = p.hearts;
        if (p.type >= 0) typePurchase = p.type;
      }
  };
  apply(kStarPacks);
  Log(transactionId);
  apply(kHeartPacks);
  apply(kBundles);
  apply(kCards);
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
  if (parseJson) parseJson->SendPurchase(*product, failureReason);
  if (auto& show = ParseJson::Hooks().PrintShowWindow) show(5, countHeart, 1);
}

}  // namespace fw
