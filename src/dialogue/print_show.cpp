/*
 * Fades the print note in with a routine that runs on currTime, then clears it. Show stops a fade
 * still running before it starts another; DestroyPrint makes the note transparent and resets the
 * time and the advance count for the next one. The dialogue's printShow flag is up meanwhile,
 * which holds back the stat notices.
 */
#include "dialogue/print_show.h"

#include "dialogue/say_dialog.h"
#include "platform/runtime.h"

namespace fw {

namespace {
constexpr float kNoteSeconds = 3;
}

void PrintShow::Update(float /*dt*/) {
  // The third counted advance ends the note early.
  if (i > 2) DestroyPrint();
}

void PrintShow::Show() {
  if (fade_.Running()) StopRoutine(fade_);
  fade_ = StartRoutine(_Show());
}

Routine PrintShow::_Show() {
  if (sayDialog) sayDialog->printShow = true;
  while (currTime <= kNoteSeconds) {
    float f = currTime / kNoteSeconds;
    if (Element* plate = element().Child(0)) {
      Picture& p = plate->EnsurePicture();
      p.color = Color::Lerp(p.color, {1, 1, 1, 0.8f}, f);
    }
    if (Element* label = element().Child(1)) label->EnsureText().color = Color::Lerp({0, 0, 0, 0}, {0, 0, 0, 1}, f);
    currTime += Runtime::Current().DeltaTime();
    co_await NextFrame();
  }
  fade_ = {};  // this routine is ending; nothing to stop
  DestroyPrint();
}

void PrintShow::DestroyPrint() {
  if (fade_.Running()) StopRoutine(fade_);
  fade_ = {};
  if (sayDialog) sayDialog->printShow = false;
  if (Element* plate = element().Child(0)) plate->EnsurePicture().color = {1, 1, 1, 0};
  if (Element* label = element().Child(1)) label->EnsureText().color = {0, 0, 0, 0};
  currTime = 0;
  i = 0;
}

}  // namespace fw
