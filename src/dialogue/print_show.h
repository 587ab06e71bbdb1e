#pragma once
// The print note: one reusable object (children: 0 plate, 1 text) that fades in over 3 seconds
// and is then cleared.
#include "platform/element.h"
#include "platform/routine.h"

namespace fw {

class SayDialog;

class PrintShow : public Component {
 public:
  SayDialog* sayDialog = nullptr;
  float currTime = 0;
  int i = 0;  // advances counted while the note is up; above 2 it ends at once

  void Update(float dt) override;
  void Show();
  Routine _Show();
  void DestroyPrint();

 private:
  RoutineRef fade_;
};

}  // namespace fw
