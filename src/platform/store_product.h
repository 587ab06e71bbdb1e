#pragma once
// What the platform store tells about a product when a purchase completes or fails; the purchase
// report to the game server is made from it.
#include <string>

namespace fw {

struct ProductMetadata {
  std::string isoCurrencyCode;
  std::string localizedDescription;
  double localizedPrice = 0;
  std::string localizedTitle;
};

struct StoreProduct {
  std::string id;               // the catalogue id ("heart_20")
  std::string storeSpecificId;  // the store's own id of the product
  bool availableToPurchase = true;
  bool hasReceipt = false;
  std::string transactionID;
  std::string receipt;
  ProductMetadata metadata;
};

// The platform store's failure reasons, in its order; reports carry the name.
enum class PurchaseFailureReason {
  PurchasingUnavailable = 0,
  ExistingPurchasePending = 1,
  ProductUnavailable = 2,
  SignatureInvalid = 3,
  UserCancelled = 4,
  PaymentDeclined = 5,
  DuplicateTransaction = 6,
  Unknown = 7,
};

inline const char* ToString(PurchaseFailureReason reason) {
  switch (reason) {
    case PurchaseFailureReason::PurchasingUnavailable:
      return "PurchasingUnavailable";
    case PurchaseFailureReason::ExistingPurchasePending:
      return "ExistingPurchasePending";
    case PurchaseFailureReason::ProductUnavailable:
      return "ProductUnavailable";
    case PurchaseFailureReason::SignatureInvalid:
      return "SignatureInvalid";
    case PurchaseFailureReason::UserCancelled:
      return "UserCancelled";
    case PurchaseFailureReason::PaymentDeclined:
      return "PaymentDeclined";
    case PurchaseFailureReason::DuplicateTransaction:
      return "DuplicateTransaction";
    case PurchaseFailureReason::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

}  // namespace fw
