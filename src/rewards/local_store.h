#pragma once
// No platform store runs here, so the program uses LocalStore: a simulator with the game's
// product catalogue that completes purchases with a receipt signed with the "storeKey" setting
// (the StoreReceipt of wire/receipt.h, which the game server verifies), or fails them with a
// reason chosen for the next purchase. A purchase the listener leaves pending stays so until it is
// confirmed, and is offered again to the listener of every later initialisation.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/routine.h"
#include "platform/store_service.h"

namespace fw {

class LocalStore : public Store, public StoreController, public Object {
 public:
  // `storeKey`, the store's PRIVATE Ed25519 key (hex), signs receipts; the game server holds only
  // its public half. Without a key that signs, the store reports AppNotKnown at initialisation.
  // The catalogue starts with every product the reader sells.
  explicit LocalStore(std::string storeKey);
  ~LocalStore() override;

  // The platform's purchase sheet, shown before a purchase goes on: `answer(false)` cancels it
  // (UserCancelled). Without one (the store driven alone), a purchase goes on at once.
  std::function<void(const StoreProduct& product, std::function<void(bool buy)> answer)> sheet;

  void Initialize(StoreListener* listener, StoreModule module) override;
  void ForgetListener(StoreListener* listener) override;
  StoreController* Controller() override { return initialized_ ? this : nullptr; }

  const StoreProduct* WithID(const std::string& id) const override;
  // Completes (or fails, see FailNext) on the next frame, or once the sheet is answered.
  void InitiatePurchase(const StoreProduct& product) override;
  void ConfirmPendingPurchase(const std::string& transactionId) override;
  // Paid purchases the listener has not finished yet (it answered Pending), oldest first.
  const std::vector<StoreProduct>& pending() const { return pending_; }

  // The next purchase fails with this reason instead of completing.
  void FailNext(PurchaseFailureReason reason) { failures_.push_back(reason); }
  std::vector<StoreProduct>& products() { return products_; }
  StoreModule module() const { return module_; }
  int purchasesStarted() const { return purchasesStarted_; }

  // Shows the catalogue and sells nothing: the shop says purchases are made in the app. For a
  // page, which holds no store key, unless its server takes the stand-in's receipts.
  bool showcase = false;

  // The product ids of the reader's shop, in catalogue order.
  static const std::vector<std::string>& CatalogueIds();

 private:
  Routine Answer(StoreListener* listener);
  Routine Purchase(std::string productId, std::optional<PurchaseFailureReason> failure);
  static std::string NewTransactionId();

  std::string storeKey_;
  std::vector<StoreProduct> products_;
  std::deque<PurchaseFailureReason> failures_;
  std::vector<StoreProduct> pending_;
  StoreListener* listener_ = nullptr;
  StoreModule module_ = StoreModule::Standard;
  bool initialized_ = false;
  int purchasesStarted_ = 0;
};

}  // namespace fw
