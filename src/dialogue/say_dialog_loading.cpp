/*
 * Leaves for the main menu if a loading helper exists.
 */
#include "assets/loading_helper.h"
#include "dialogue/say_dialog.h"

namespace fw {

void SayDialog::EndSeria() {
  if (auto* loading = LoadingHelper::Instance()) loading->LoadMainMenu();
}

}  // namespace fw
