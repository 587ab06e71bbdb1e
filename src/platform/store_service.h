#pragma once
// The platform store for in-app purchases: initialise with a listener, look products up by id,
// start purchases, and hear back on the frame loop's thread.
//
// No platform store runs here; the program uses the LocalStore of rewards/local_store.h.
#include <string>
#include <vector>

#include "platform/routine.h"
#include "platform/store_product.h"

namespace fw {

enum class InitializationFailureReason { PurchasingUnavailable = 0, NoProductsAvailable = 1, AppNotKnown = 2 };
const char* ToString(InitializationFailureReason reason);

enum class PurchaseProcessingResult { Complete = 0, Pending = 1 };

struct PurchaseEventArgs {
  StoreProduct purchasedProduct;
};

class StoreController;
class StoreExtensionProvider {};  // nothing platform-specific is offered here

// The store module a configuration is built from.
enum class StoreModule { GooglePlay, Standard };

class StoreListener {
 public:
  virtual ~StoreListener() = default;
  virtual void OnInitialized(StoreController* controller, StoreExtensionProvider* extensions) = 0;
  virtual void OnInitializeFailed(InitializationFailureReason error) = 0;
  virtual PurchaseProcessingResult ProcessPurchase(const PurchaseEventArgs& args) = 0;
  virtual void OnPurchaseFailed(const StoreProduct& product, PurchaseFailureReason failureReason) = 0;
};

// The product collection and the purchase starter, valid once the store is initialised.
class StoreController {
 public:
  virtual ~StoreController() = default;
  // nullptr when the catalogue has no such id.
  virtual const StoreProduct* WithID(const std::string& id) const = 0;
  virtual void InitiatePurchase(const StoreProduct& product) = 0;
  // Finishes a purchase that ProcessPurchase left pending (once the game server has credited it);
  // until then the store offers it again at every initialisation.
  virtual void ConfirmPendingPurchase(const std::string& transactionId) = 0;
};

// The store the screens use is Runtime::services.store (set by the program; nullptr: none, the
// shop stays closed).
class Store {
 public:
  virtual ~Store();  // leaves the current runtime's services if it is there
  // Answers on a later frame through the listener. The listener must stay alive until it calls
  // Initialize again or the store is destroyed (ForgetListener).
  virtual void Initialize(StoreListener* listener, StoreModule module) = 0;
  virtual void ForgetListener(StoreListener* listener) = 0;
  // nullptr until initialised.
  virtual StoreController* Controller() = 0;
};

}  // namespace fw
