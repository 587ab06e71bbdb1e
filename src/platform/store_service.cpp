/*
 * Gives the store's initialisation failures their names as text and, on destruction, withdraws a
 * store from the current runtime's services.
 */
#include "platform/store_service.h"

#include "platform/runtime.h"

namespace fw {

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
  // Another store registered there stays; HasCurrent comes first because the runtime may already
  // be gone.
  if (Runtime::HasCurrent() && Runtime::Current().services.store == this) Runtime::Current().services.store = nullptr;
}

}  // namespace fw
