/*
 * Creates the stage's item elements and passes their pictures to this component's worker one by
 * one. ItemDownloader refreshes the screen's parts and starts the routine, which files each
 * picture with the loading screen and may pause before the next.
 */
#include "assets/item_helper.h"

#include "assets/assync_download.h"
#include "assets/loading_helper.h"
#include "assets/picture_shelves.h"
#include "assets/preload_records.h"
#include "assets/preloader_parts.h"
#include "platform/runtime.h"
#include "server/parse_json.h"

namespace fw {

void ItemHelper::Awake() { preloader::AddOwnWorker(*this, assyncDownload); }

void ItemHelper::Start() { preloader::FindScreenParts(parseJson, narrative); }

void ItemHelper::GetSeriaItem() {
  if (!parseJson) return;
  for (const auto& item : parseJson->seriaData.Items) SeriaItem.push_back(std::to_string(item.Id));
}

void ItemHelper::ItemDownloader() {
  Start();
  StartRoutine(ItemDownloaders());
}

// Each item's picture is handed to the worker once, as its record is made.
Routine ItemHelper::ItemDownloaders() {
  // Comes before the checks: without parseJson no ids are added, and an empty list ends the
  // routine before parseJson is used.
  GetSeriaItem();
  LoadingHelper* loading = LoadingHelper::Instance();
  if (SeriaItem.empty() || !loading || !narrative || !narrative->itemHolder) co_return;
  auto& rt = Runtime::Current();
  // A copy, so the loop stays valid if the series data changes while the routine is suspended.
  const auto items = parseJson->seriaData.Items;
  for (const auto& record : items) {
    Element* e = rt.Instantiate(narrative->itemPrefab, *narrative->itemHolder);
    auto* item = e ? e->GetComponent<ItemPrefab>() : nullptr;
    if (!item) continue;
    item->id = record.Id;
    item->Url = record.Image;
    narrative->AllItem.push_back(item);
    DownloadEntry entry{item->Url, std::to_string(item->id), e, ItemPath};
    loading->pushUrlToItemQueue(entry);
    if (preloader::HandToWorker(*assyncDownload, std::move(entry))) co_await preloader::WorkerHasRoom();
    // Looked up again because the loading screen may have gone during the wait.
    if (!(loading = LoadingHelper::Instance())) co_return;
  }
}

}  // namespace fw
