#pragma once
// The store glue: records what a bought product stands for, reports every completed or failed
// purchase to the game server (which credits it), and shows the result window. The client never
// adds purchased currency itself.
#include <string>

#include "platform/element.h"
#include "platform/store_product.h"
#include "server/followups.h"

namespace fw {

class ParseJson;
struct PurchaseEventArgs;

class IAPGameHelper : public Component {
 public:
  // --- fields, in declaration order ---
  ParseJson* parseJson = nullptr;
  int countStar = 0;
  int countHeart = 0;
  int typePurchase = 0;                 // 1 star pack, 0 heart pack, 2 bundle or card
  PurchaseWindows* mainMenu = nullptr;  // the result window of a failed purchase

  // Subscribes to the store front's events.
  void Start() override;
  // Unsubscribes, so a later visit's glue is the only one that hears a purchase.
  void OnDestroy() override;

  void IAPManager_OnPurchaseConsumable(const PurchaseEventArgs& args);
  void IAPManager_OnPurchaseNonConsumable(const PurchaseEventArgs& args);
  void IAPManager_OnFailedPurchase(const StoreProduct* product, PurchaseFailureReason failureReason);

  // Sets countStar, countHeart and typePurchase from the catalogue (unknown ids change nothing).
  // The transaction id is logged between the star and the heart look-ups.
  void RecordProduct(const std::string& id, const std::string& transactionId);

 private:
  void FindServerClient();
  int consumable_ = 0, nonConsumable_ = 0, failed_ = 0;
};

}  // namespace fw
