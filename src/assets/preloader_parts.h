#pragma once
// What the picture preloaders (BackgroundHelper, ItemHelper, StatHelper) share: their own
// download worker, the screen's server client and stage, and the pace of a walk through a
// download queue.
#include "assets/loading_helper.h"
#include "platform/element.h"
#include "platform/routine.h"

namespace fw {

class AssyncDownload;
class PictureShelves;
class ParseJson;

namespace preloader {

// Transfers a queue walk lets run at once before it waits.
inline constexpr int kMaxTasks = 6;

// Adds a worker to the helper's element unless one is set already.
void AddOwnWorker(Component& helper, AssyncDownload*& worker);
// The screen's server client and stage, where none are set yet.
void FindScreenParts(ParseJson*& parseJson, PictureShelves*& narrative);
// Hands a copy of the entry to the worker (the worker may change the queue it came from); true
// when the walk must now wait for WorkerHasRoom().
bool HandToWorker(AssyncDownload& worker, DownloadEntry entry);
WaitCondition WorkerHasRoom();

}  // namespace preloader
}  // namespace fw
