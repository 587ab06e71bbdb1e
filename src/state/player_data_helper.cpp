/*
 * Makes the label holder reachable through Instance() once Awake has claimed the slot.
 */
#include "state/player_data_helper.h"

#include "platform/runtime.h"

namespace fw {

PlayerDataHelper* PlayerDataHelper::Instance() { return LiveInstance<PlayerDataHelper>::Get(); }

void PlayerDataHelper::Awake() { LiveInstance<PlayerDataHelper>::Claim(this); }

}  // namespace fw
