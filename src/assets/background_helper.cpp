/*
 * Builds the stage's background elements from the series records and announces their pictures to
 * the loading screen. The worker comes from Awake and the screen's parts from Start;
 * BackgroundDownloder then ties record, element and queue entry together. It only files requests
 * and starts no download itself.
 */
#include "assets/background_helper.h"

#include "assets/assync_download.h"
#include "assets/loading_helper.h"
#include "assets/picture_shelves.h"
#include "assets/preload_records.h"
#include "assets/preloader_parts.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/storage_data.h"

namespace fw {

void BackgroundHelper::Awake() { preloader::AddOwnWorker(*this, assyncDownload); }

void BackgroundHelper::Start() { preloader::FindScreenParts(parseJson, narrative); }

void BackgroundHelper::BackgroundDownloder() {
  Start();
  LoadingHelper* loading = LoadingHelper::Instance();
  if (!parseJson || !narrative || !narrative->backgroundHolder || !loading) return;
  auto& rt = Runtime::Current();
  const auto& backgrounds = parseJson->seriaData.Backgrounds;
  StorageData* storage = StorageData::Instance();
  const std::string folder = storage ? storage->BackgroundPath : "Background";
  for (const auto& record : backgrounds) {
    Element* e = rt.Instantiate(narrative->backgroundPrefab, *narrative->backgroundHolder);
    auto* background = e ? e->GetComponent<BackgroundTexture>() : nullptr;
    // Skipped before anything is filed, so the loading screen is not left waiting for a picture
    // that has no element to go to.
    if (!background) continue;
    background->Id = record.Id;
    background->Url = record.Image;
    background->assyncDownload = assyncDownload;
    backgroundTexture = background;
    narrative->backgroundTexture.push_back(background);
    loading->pushUrlToBackQueue({record.Image, std::to_string(record.Id), e, folder});
  }
}

}  // namespace fw
