#pragma once
// The store front: initialises the platform store, starts purchases by product id, and turns the
// store's answers into three events (a completed purchase, a non-consumable purchase, a failure).
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/store_product.h"
#include "platform/store_service.h"
#include "rewards/store_event.h"

namespace fw {

class IAPManager : public Component, public StoreListener {
 public:
  // --- fields, in declaration order ---
  static StoreController* m_StoreController;
  static StoreExtensionProvider* m_StoreExtensionProvider;
  int currentProductIndex = 0;
  std::vector<std::string> NC_PRODUCTS;  // non-consumable buy buttons (layout)
  std::vector<std::string> C_PRODUCTS;   // consumable buy buttons (layout)
  // Raised for every completed purchase.
  static StoreEvent<const PurchaseEventArgs&> OnPurchaseConsumable;
  static StoreEvent<const PurchaseEventArgs&> OnPurchaseNonConsumable;
  // Raised for every failed purchase; the product is null when the store does not know the id.
  static StoreEvent<const StoreProduct*, PurchaseFailureReason> PurchaseFailed;

  // Initialises purchasing.
  void Awake() override;
  void OnDestroy() override;

  void InitializePurchasing();
  static bool CheckBuyState(const std::string& id);
  void BuyConsumable(int index);
  void BuyNonConsumable(int index);

  // --- store listener ---
  void OnInitialized(StoreController* controller, StoreExtensionProvider* extensions) override;
  void OnInitializeFailed(InitializationFailureReason error) override;
  PurchaseProcessingResult ProcessPurchase(const PurchaseEventArgs& args) override;
  void OnPurchaseFailed(const StoreProduct& product, PurchaseFailureReason failureReason) override;

  virtual void OnSuccessC(const PurchaseEventArgs& args);
  virtual void OnSuccessNC(const PurchaseEventArgs& args);
  virtual void OnFailedP(const StoreProduct* product, PurchaseFailureReason failureReason);

 private:
  // Both store references are set, and they belong to the current store.
  static bool IsInitialized();
  void BuyProductID(const std::string& productId);
};

}  // namespace fw
