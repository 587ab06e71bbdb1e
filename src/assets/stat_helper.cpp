/*
 * Walks the variables of the series in order, makes a stage element for each one with an icon,
 * files the picture with the loading screen and hands it to the worker. The walk is a coroutine,
 * so it can pause while too many transfers run.
 */
#include "assets/stat_helper.h"

#include "assets/assync_download.h"
#include "assets/loading_helper.h"
#include "assets/picture_shelves.h"
#include "assets/preload_records.h"
#include "assets/preloader_parts.h"
#include "platform/runtime.h"
#include "server/parse_json.h"

namespace fw {

namespace {
bool HasIcon(const Variable& variable) { return variable.Icon.find("https") != std::string::npos; }
}  // namespace

void StatHelper::Awake() { preloader::AddOwnWorker(*this, assyncDownload); }

void StatHelper::Start() { preloader::FindScreenParts(parseJson, narrative); }

void StatHelper::GetSeriaStat() {
  if (!parseJson) return;
  for (const auto& variable : parseJson->seriaData.Variables)
    if (HasIcon(variable)) SeriaStat.push_back(std::to_string(variable.Id));
}

void StatHelper::StatDownloader() {
  // Looks again for parts still missing; those already set are kept.
  Start();
  StartRoutine(StatDownloaders());
}

Routine StatHelper::StatDownloaders() {
  GetSeriaStat();
  LoadingHelper* loading = LoadingHelper::Instance();
  if (SeriaStat.empty() || !loading || !narrative || !narrative->statHolder) co_return;
  auto& rt = Runtime::Current();
  // A copy, because the document's own list could change while the walk is suspended.
  const auto variables = parseJson->seriaData.Variables;
  for (const auto& variable : variables) {
    if (!HasIcon(variable)) continue;
    Element* e = rt.Instantiate(narrative->statPrefab, *narrative->statHolder);
    auto* stat = e ? e->GetComponent<StatPrefab>() : nullptr;
    if (!stat) continue;
    e->SetName(variable.Name);
    stat->id = variable.Id;
    stat->Url = variable.Icon;
    stat->findName = variable.Name;
    stat->localizedName = variable.Title;
    narrative->AllStat.push_back(stat);
    DownloadEntry entry{stat->Url, std::to_string(stat->id), e, StatPath};
    // Filed before the download starts, since an arrival not yet waited for would count nothing.
    loading->pushUrlToStatQueue(entry);
    if (preloader::HandToWorker(*assyncDownload, std::move(entry))) co_await preloader::WorkerHasRoom();
    // The screen may have gone during the wait, so the old pointer is not reused.
    if (!(loading = LoadingHelper::Instance())) co_return;
  }
}

}  // namespace fw
