#include "assets/loading_helper.h"
#include "dialogue/say_dialog.h"

namespace fw {

void SayDialog::EndSeria() {
  if (auto* loading = LoadingHelper::instance()) loading->LoadMainMenu();
}

}  // namespace fw
