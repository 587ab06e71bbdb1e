#include "rewards/local_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <random>

#include "platform/log.h"
#include "platform/store_service.h"
#include "wire/products.h"
#include "wire/receipt.h"

namespace fw {

const std::vector<std::string>& LocalStore::CatalogueIds() {
  // Built once, on the first call, so the returned reference stays valid afterwards.
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (const auto& e : Products()) out.emplace_back(e.id);
    return out;
  }();
  return ids;
}

LocalStore::LocalStore(std::string storeKey) : storeKey_(std::move(storeKey)) {
  for (const auto& e : Products()) {
    StoreProduct p;
    p.id = e.id;
    p.storeSpecificId = std::string("local.") + e.id;
    p.metadata.isoCurrencyCode = "RUB";
    p.metadata.localizedTitle = e.title;
    p.metadata.localizedDescription = e.title;
    p.metadata.localizedPrice = e.price;
    products_.push_back(std::move(p));
  }
}

LocalStore::~LocalStore() = default;

void LocalStore::Initialize(StoreListener* listener, StoreModule module) {
  listener_ = listener;
  module_ = module;
  StartRoutine(Answer(listener));
}

void LocalStore::ForgetListener(StoreListener* listener) {
  if (listener_ == listener) listener_ = nullptr;
}

Routine LocalStore::Answer(StoreListener* listener) {
  co_await NextFrame();
  // The listener may have been forgotten or replaced during the frame; a stale routine then ends
  // without answering.
  if (listener_ != listener || !listener) co_return;
  // Without a key that signs no receipt would verify: refuse to sell rather than take money for nothing.
  if (!CanSign(storeKey_)) {
    listener->OnInitializeFailed(InitializationFailureReason::AppNotKnown);
    co_return;
  }
  if (products_.empty()) {
    listener->OnInitializeFailed(InitializationFailureReason::NoProductsAvailable);
    co_return;
  }
  // Set before the callback because Controller() returns null until then, and IAPManager compares
  // that controller with the one it receives here.
  initialized_ = true;
  static StoreExtensionProvider extensions;
  listener->OnInitialized(this, &extensions);
  // As a platform store does: purchases paid but not finished are delivered again.
  const std::vector<StoreProduct> unfinished = pending_;
  // The loop walks a copy, since a delivery may confirm a purchase and so erase from pending_. The
  // listener is checked again before each delivery because an earlier one may have removed it. The
  // result is not needed: these purchases are already pending.
  for (const auto& p : unfinished)
    if (listener_ == listener) listener->ProcessPurchase(PurchaseEventArgs{p});
}

void LocalStore::ConfirmPendingPurchase(const std::string& transactionId) {
  std::erase_if(pending_, [&](const StoreProduct& p) { return p.transactionID == transactionId; });
}

const StoreProduct* LocalStore::WithID(const std::string& id) const {
  // The result points into products_, so adding or removing entries through products() can
  // invalidate it.
  for (const auto& p : products_)
    if (p.id == id) return &p;
  return nullptr;
}

void LocalStore::InitiatePurchase(const StoreProduct& product) {
  std::optional<PurchaseFailureReason> failure;
  // The reason is taken when the purchase starts, not when it completes, which keeps reasons in
  // step with purchases. After two FailNext calls, the first two purchases started fail and the
  // third can complete.
  if (!failures_.empty()) {
    failure = failures_.front();
    failures_.pop_front();
  }
  ++purchasesStarted_;
  StartRoutine(Purchase(product.id, failure));
}

std::string LocalStore::NewTransactionId() {
  unsigned char bytes[16];
  // If the OpenSSL generator reports failure, the bytes come from random_device instead, keeping
  // the low 8 bits of each draw.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  return "LOCAL." + HexOf(bytes, sizeof bytes);
}

Routine LocalStore::Purchase(std::string productId, std::optional<PurchaseFailureReason> failure) {
  co_await NextFrame();
  StoreListener* listener = listener_;
  auto it = std::find_if(products_.begin(), products_.end(), [&](const auto& p) { return p.id == productId; });
  if (!listener || it == products_.end()) co_return;
  if (sheet) {
    auto decision = std::make_shared<std::optional<bool>>();
    sheet(*it, [decision](bool buy) { *decision = buy; });
    co_await WaitUntil([decision] { return decision->has_value(); });
    listener = listener_;
    it = std::find_if(products_.begin(), products_.end(), [&](const auto& p) { return p.id == productId; });
    if (!listener || it == products_.end()) co_return;
    if (!**decision) failure = PurchaseFailureReason::UserCancelled;
  }
  if (failure) {
    // A failed purchase has a transaction of its own and no receipt, never the last purchase's.
    StoreProduct failed = *it;
    failed.transactionID = NewTransactionId();
    failed.receipt.clear();
    failed.hasReceipt = false;
    listener->OnPurchaseFailed(failed, *failure);
    co_return;
  }
  StoreProduct bought = *it;
  bought.transactionID = NewTransactionId();
  bought.receipt = ToJsonText(SignReceipt(storeKey_, bought.id, bought.transactionID));
  bought.hasReceipt = true;
  // The catalogue remembers the receipt, as a platform store does for the last purchase.
  it->transactionID = bought.transactionID;
  it->receipt = bought.receipt;
  it->hasReceipt = true;
  if (listener->ProcessPurchase(PurchaseEventArgs{bought}) == PurchaseProcessingResult::Pending)
    pending_.push_back(bought);
}

}  // namespace fw
