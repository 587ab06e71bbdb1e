/*
 * Gives the preloaders their worker, the screen parts they need and one common limit on running
 * transfers.
 */
#include "assets/preloader_parts.h"

#include "assets/assync_download.h"
#include "assets/picture_shelves.h"
#include "platform/runtime.h"
#include "server/parse_json.h"

namespace fw::preloader {

void AddOwnWorker(Component& helper, AssyncDownload*& worker) {
  if (!worker) worker = &helper.element().AddComponent<AssyncDownload>();
}

void FindScreenParts(ParseJson*& parseJson, PictureShelves*& narrative) {
  auto& rt = Runtime::Current();
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
  if (!narrative) narrative = rt.FindObjectOfType<PictureShelves>();
}

bool HandToWorker(AssyncDownload& worker, DownloadEntry entry) {
  worker.TextureDownloader(entry.url, entry.nameId, entry.target, entry.folder);
  // The count is static, not this worker's own, so the preloaders share the limit: at 6 the walk
  // waits, at 5 it goes on.
  return AssyncDownload::CountTasks() >= kMaxTasks;
}

WaitCondition WorkerHasRoom() {
  return WaitUntil([] { return AssyncDownload::CountTasks() < kMaxTasks; });
}

}  // namespace fw::preloader
