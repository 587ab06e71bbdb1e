#include "rewards/iap_manager.h"

#include "platform/device.h"
#include "platform/log.h"
#include "platform/runtime.h"

namespace fw {

StoreController* IAPManager::m_StoreController = nullptr;
StoreExtensionProvider* IAPManager::m_StoreExtensionProvider = nullptr;
StoreEvent<const PurchaseEventArgs&> IAPManager::OnPurchaseConsumable;
StoreEvent<const PurchaseEventArgs&> IAPManager::OnPurchaseNonConsumable;
StoreEvent<const StoreProduct*, PurchaseFailureReason> IAPManager::PurchaseFailed;

void IAPManager::Awake() { InitializePurchasing(); }

void IAPManager::OnDestroy() {
  // The store answers a later frame: it must not call a front that is gone.
  if (Store* store = Runtime::Current().services.store) store->ForgetListener(this);
}

bool IAPManager::IsInitialized() {
  Store* store = Runtime::HasCurrent() ? Runtime::Current().services.store : nullptr;
  return m_StoreController && m_StoreExtensionProvider && store && store->Controller() == m_StoreController;
}

void IAPManager::InitializePurchasing() {
  // A front made again on a later visit asks again too: the store's answers must reach the live
  // front, not the one destroyed with the earlier screen. The references stay usable meanwhile.
  Store* store = Runtime::Current().services.store;
  if (!store) {
    LogWarning("IAPManager: no platform store");
    return;
  }
  Device* device = Runtime::Current().services.device;
  StoreModule module = device && device->Platform() == "Android" ? StoreModule::GooglePlay : StoreModule::Standard;
  store->Initialize(this, module);
}

bool IAPManager::CheckBuyState(const std::string& id) {
  if (!IsInitialized()) return false;
  const StoreProduct* product = m_StoreController->WithID(id);
  return product && product->hasReceipt;
}

void IAPManager::BuyConsumable(int index) {
  currentProductIndex = index;
  if (index < 0 || static_cast<std::size_t>(index) >= C_PRODUCTS.size()) {
    LogWarning("BuyConsumable: no product at " + std::to_string(index));
    return;
  }
  BuyProductID(C_PRODUCTS[static_cast<std::size_t>(index)]);
}

void IAPManager::BuyNonConsumable(int index) {
  currentProductIndex = index;
  if (index < 0 || static_cast<std::size_t>(index) >= NC_PRODUCTS.size()) {
    LogWarning("BuyNonConsumable: no product at " + std::to_string(index));
    return;
  }
  BuyProductID(NC_PRODUCTS[static_cast<std::size_t>(index)]);
}

void IAPManager::BuyProductID(const std::string& productId) {
  if (!IsInitialized()) return;
  const StoreProduct* product = m_StoreController->WithID(productId);
  if (product && product->availableToPurchase) {
    Log("Purchasing product asychronously: '" + product->id + "'");
    m_StoreController->InitiatePurchase(*product);
    return;
  }
  Log("BuyProductID: FAIL. Not purchasing product, either is not found or is not available for purchase");
  if (!product) {
    OnFailedP(nullptr, PurchaseFailureReason::ProductUnavailable);
    return;
  }
  // No transaction was started: the report carries none, and not the last purchase's receipt.
  StoreProduct unavailable = *product;
  unavailable.transactionID.clear();
  unavailable.receipt.clear();
  unavailable.hasReceipt = false;
  OnFailedP(&unavailable, PurchaseFailureReason::ProductUnavailable);
}

void IAPManager::OnInitialized(StoreController* controller, StoreExtensionProvider* extensions) {
  Log("OnInitialized: PASS");
  m_StoreController = controller;
  m_StoreExtensionProvider = extensions;
}

void IAPManager::OnInitializeFailed(InitializationFailureReason error) {
  Log(std::string("OnInitializeFailed InitializationFailureReason:") + ToString(error));
}

PurchaseProcessingResult IAPManager::ProcessPurchase(const PurchaseEventArgs& args) {
  OnSuccessC(args);
  // Finished by the server client once the game server has credited it (its report waits in the
  // outbox until then), so a purchase paid while the server is away is never lost.
  return PurchaseProcessingResult::Pending;
}

void IAPManager::OnPurchaseFailed(const StoreProduct& product, PurchaseFailureReason failureReason) {
  OnFailedP(&product, failureReason);
}

void IAPManager::OnSuccessC(const PurchaseEventArgs& args) {
  if (OnPurchaseConsumable.HasSubscribers()) OnPurchaseConsumable.Raise(args);
  Log(args.purchasedProduct.id + " Buyed!");
}

void IAPManager::OnSuccessNC(const PurchaseEventArgs& args) {
  OnPurchaseNonConsumable.Raise(args);
  std::string id = currentProductIndex >= 0 && static_cast<std::size_t>(currentProductIndex) < NC_PRODUCTS.size()
                       ? NC_PRODUCTS[static_cast<std::size_t>(currentProductIndex)]
                       : args.purchasedProduct.id;
  Log(id + " Buyed!");
}

void IAPManager::OnFailedP(const StoreProduct* product, PurchaseFailureReason failureReason) {
  if (PurchaseFailed.HasSubscribers()) PurchaseFailed.Raise(product, failureReason);
  Log(std::string("OnPurchaseFailed: FAIL. Product: '") + (product ? product->storeSpecificId : std::string()) +
      "', PurchaseFailureReason: " + ToString(failureReason));
}

}  // namespace fw
