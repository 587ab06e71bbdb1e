#pragma once
// The platform store for in-app purchases: initialise with a listener, look products up by id,
// start purchases, and hear back on the frame loop's thread.
//
// No platform store runs here, so the program uses LocalStore: a simulator with a product
// catalogue that completes purchases with a receipt signed with the "storeKey" setting (the
// StoreReceipt of server/receipt.h, which the game server verifies), or fails them with a
// reason chosen for the next purchase.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/routine.h"
#include "server/store_product.h"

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
};

class Store {
 public:
  virtual ~Store();
  // Answers on a later frame through the listener. The listener must stay alive until it calls
  // Initialize again or the store is destroyed (ForgetListener).
  virtual void Initialize(StoreListener* listener, StoreModule module) = 0;
  virtual void ForgetListener(StoreListener* listener) = 0;
  // nullptr until initialised.
  virtual StoreController* Controller() = 0;

  // The store the screens use (set by the program; nullptr: none, the shop stays closed).
  static Store* Current();
  static void SetCurrent(Store* store);
};

class LocalStore : public Store, public StoreController, public Object {
 public:
  // `storeKey` signs receipts; without one the store reports AppNotKnown at initialisation.
  // The catalogue starts with every product the reader sells.
  explicit LocalStore(std::string storeKey);
  ~LocalStore() override;

  void Initialize(StoreListener* listener, StoreModule module) override;
  void ForgetListener(StoreListener* listener) override;
  StoreController* Controller() override { return initialized_ ? this : nullptr; }

  const StoreProduct* WithID(const std::string& id) const override;
  // Completes (or fails, see FailNext) on the next frame.
  void InitiatePurchase(const StoreProduct& product) override;

  // The next purchase fails with this reason instead of completing.
  void FailNext(PurchaseFailureReason reason) { failures_.push_back(reason); }
  std::vector<StoreProduct>& products() { return products_; }
  StoreModule module() const { return module_; }
  int purchasesStarted() const { return purchasesStarted_; }

  // The product ids of the reader's shop, in catalogue order.
  static const std::vector<std::string>& CatalogueIds();

 private:
  Routine Answer(StoreListener* listener);
  Routine Purchase(std::string productId, std::optional<PurchaseFailureReason> failure);
  static std::string NewTransactionId();

  std::string storeKey_;
  std::vector<StoreProduct> products_;
  std::deque<PurchaseFailureReason> failures_;
  StoreListener* listener_ = nullptr;
  StoreModule module_ = StoreModule::Standard;
  bool initialized_ = false;
  int purchasesStarted_ = 0;
};

}  // namespace fw
