#include "assets/preloader_parts.h"

#include "assets/assync_download.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "stage/narrative.h"

namespace fw::preloader {

void AddOwnWorker(Component& helper, AssyncDownload*& worker) {
  if (!worker) worker = &helper.element().AddComponent<AssyncDownload>();
}

void FindScreenParts(ParseJson*& parseJson, Narrative*& narrative) {
  auto& rt = Runtime::Current();
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
  if (!narrative) narrative = rt.FindObjectOfType<Narrative>();
}

bool HandToWorker(AssyncDownload& worker, DownloadEntry entry) {
  worker.TextureDownloader(entry.url, entry.nameId, entry.target, entry.folder);
  return AssyncDownload::CountTasks() >= kMaxTasks;
}

WaitCondition WorkerHasRoom() {
  return WaitUntil([] { return AssyncDownload::CountTasks() < kMaxTasks; });
}

}  // namespace fw::preloader
