#include "state/player_data_helper.h"

#include "platform/runtime.h"

namespace fw {

PlayerDataHelper* PlayerDataHelper::Instance() {
  if (!Runtime::HasCurrent()) return nullptr;
  return LiveInstance<PlayerDataHelper>::Get();
}

void PlayerDataHelper::Awake() { LiveInstance<PlayerDataHelper>::Claim(this); }

}  // namespace fw
