/*
 * Each replay button copies its pick into the shared StorageData and only then asks the loading
 * screen to load the story.
 */
#include "server/reset_seria_bttn.h"

#include "platform/log.h"
#include "server/followups.h"
#include "state/storage_data.h"

namespace fw {

void ResetSeriaBttn::ResetSeria() {
  StorageData* storage = StorageData::Instance();
  if (!storage) return;
  // Both fields start at 0, so a press before the library sets them changes nothing in storage.
  if (seria < 1 || season < 1) {
    Log("ResetSeria: no series picked");
    return;
  }
  storage->ResetCurrentSeria = true;
  storage->numberSeason = season;
  storage->numberSeria = seria;
  storage->status = seriaStatus;
  if (auto* loading = LoadingScreen::Instance()) loading->LoadStory();
}

void ResetSeriaBttn::ResetBook() {
  StorageData* storage = StorageData::Instance();
  if (!storage) return;
  if (season < 1) {
    Log("ResetBook: no season picked");
    return;
  }
  storage->ResetBook = true;
  storage->numberSeason = season;
  storage->numberSeria = 1;
  storage->status = seasonStatus;
  // Without a loading screen nothing loads, yet the flag and pick stay stored.
  if (auto* loading = LoadingScreen::Instance()) loading->LoadStory();
}

}  // namespace fw
