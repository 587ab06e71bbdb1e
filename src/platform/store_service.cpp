#include "platform/store_service.h"

namespace fw {

namespace {
Store* gCurrent = nullptr;

}  // namespace

const char* ToString(InitializationFailureReason reason) {
  switch (reason) {
    case InitializationFailureReason::PurchasingUnavailable:
      return "PurchasingUnavailable";
    case InitializationFailureReason::NoProductsAvailable:
      return "NoProductsAvailable";
    case InitializationFailureReason::AppNotKnown:
      return "AppNotKnown";
  }
  return "AppNotKnown";
}

Store::~Store() {
  if (gCurrent == this) gCurrent = nullptr;
}

Store* Store::Current() { return gCurrent; }
void Store::SetCurrent(Store* store) { gCurrent = store; }

}  // namespace fw
