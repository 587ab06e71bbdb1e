#pragma once
// What the player state needs of the parts of the reader above it: the server client's answers,
// the stage's dressing button and the free-star timer. Those classes implement these interfaces,
// so the state reaches them without knowing them.
#include <typeinfo>

#include "platform/runtime.h"
#include "wire/list_story.h"
#include "wire/records.h"

namespace fw {

// The server client's last answers: the player data, the series document and the session. The
// client (ParseJson) fills them; the variable store and the step player read them.
class ServerAnswers {
 public:
  ::fw::GetPlayerData getPlayerData;
  ListStory seriaData;
  StartSerie startSerie;
  // What the reports still waiting to be answered will change in the player data's balance, as
  // the client counted when that data arrived: charges taken off, credits added. The purchase
  // part is also kept apart, as credit not yet confirmed.
  struct Waiting {
    int32_t coins = 0;
    int32_t points = 0;
    int32_t purchaseCoins = 0;
    int32_t purchasePoints = 0;
  } waiting;

 protected:
  ServerAnswers() = default;
  ~ServerAnswers() = default;
};

// The stage's dressing button (Narrative), usable once the session holds outfits.
class DressingSwitch {
 public:
  virtual void DressingBttnInteractble(bool activ) = 0;

 protected:
  ~DressingSwitch() = default;
};

// The free-star timer (StarTimer), restarted when the currency counters have settled.
class StarSwitch {
 public:
  static StarSwitch* Instance();  // the live timer, when there is one
  virtual void StarTimerSwitch() = 0;

 protected:
  ~StarSwitch() = default;
};

// One live instance registered under an interface, for a layer that may not name the class behind
// it. The class claims the interface beside its own type once it holds its own instance, and
// releases it when destroyed (the runtime drops only the registration under the class's own type).
template <class Port>
Port* LivePort() {
  if (!Runtime::HasCurrent()) return nullptr;
  return dynamic_cast<Port*>(Runtime::Current().InstanceOf(typeid(Port)));
}
template <class Port>
void ClaimPort(Component* self) {
  Runtime::Current().ClaimInstance(typeid(Port), self);
}
template <class Port>
void ReleasePort(Component* self) {
  if (Runtime::HasCurrent()) Runtime::Current().ReleaseInstance(typeid(Port), self);
}

inline StarSwitch* StarSwitch::Instance() { return LivePort<StarSwitch>(); }

}  // namespace fw
