/*
 * Lets a background record fetch its own picture when asked, through a download worker the screen
 * already has where possible.
 */
#include "assets/preload_records.h"

#include "assets/assync_download.h"
#include "platform/runtime.h"
#include "state/storage_data.h"

namespace fw {

void BackgroundTexture::Awake() {
  if (StorageData* storage = StorageData::Instance()) Path = storage->BackgroundPath;
  if (!heroHelper) heroHelper = Runtime::Current().FindObjectOfType<OutfitCatalogue>();
}

void BackgroundTexture::LoadTexture() {
  // The catalogue's worker goes before the preloader's; with neither, the record adds one and
  // keeps it.
  AssyncDownload* worker = heroHelper && heroHelper->PictureWorker() ? heroHelper->PictureWorker() : assyncDownload;
  if (!worker) worker = &element().AddComponent<AssyncDownload>();
  assyncDownload = worker;
  worker->BackgroundLoading(Url, std::to_string(Id), &element(), Path);
}

}  // namespace fw
