#include "server/reset_seria_bttn.h"

#include "server/followups.h"
#include "state/storage_data.h"

namespace fw {

void ResetSeriaBttn::ResetSeria() {
  if (StorageData* storage = StorageData::Instance()) {
    storage->ResetCurrentSeria = true;
    if (resetPrevious) storage->numberSeria = storage->numberSeria - 1;
  }
  if (auto* loading = LoadingScreen::Instance()) loading->LoadStory();
}

void ResetSeriaBttn::ResetBook() {
  if (StorageData* storage = StorageData::Instance()) {
    storage->ResetBook = true;
    storage->numberSeria = 1;
  }
  if (auto* loading = LoadingScreen::Instance()) loading->LoadStory();
}

}  // namespace fw
