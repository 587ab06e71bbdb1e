#include "assets/assync_download.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "assets/loading_helper.h"
#include "assets/preload_records.h"
#include "assets/texture_holder.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/picture_worker.h"
#include "platform/runtime.h"
#include "state/storage_data.h"
#include "story/text_util.h"

namespace fw {

namespace {

constexpr double kPollSeconds = 0.03;  // downloads are looked at every 30 ms, not every frame
constexpr std::size_t kMaxBodyShown = 300;

using story_text::Contains;

// One entry of the task count for as long as it lives (also when a routine is destroyed mid-wait).
struct TaskGuard {
  TaskGuard() { AssyncDownload::AddTaskList(); }
  ~TaskGuard() { AssyncDownload::RemoveTaskList(); }
  TaskGuard(const TaskGuard&) = delete;
  TaskGuard& operator=(const TaskGuard&) = delete;
};

// Transfers in flight by address: a picture asked for again while it downloads (the item and stat
// walks do that) waits for the same transfer instead of crossing the network again.
struct InFlight {
  Async<HttpResponse> response;
  int waiters = 0;
  // Files already stored from this transfer: waiters asking for the same path store it once, a
  // waiter with a path of its own (an item and a stat icon of one address) stores its own file.
  std::set<std::string> saved;
};
using InFlightKey = std::pair<const Http*, std::string>;
std::map<InFlightKey, std::shared_ptr<InFlight>>& InFlightTransfers() {
  static std::map<InFlightKey, std::shared_ptr<InFlight>> transfers;
  return transfers;
}

// The cache file each address was last stored in, per data folder: an address that fills several
// files (a portrait that is also a face) crosses the network once, the other files are copies.
using StoredKey = std::pair<std::string, std::string>;  // data folder, address
std::map<StoredKey, std::string>& StoredFiles() {
  static std::map<StoredKey, std::string> stored;
  return stored;
}

struct InFlightGuard {
  InFlightKey key;
  std::shared_ptr<InFlight> transfer;
  ~InFlightGuard() {
    if (!transfer || --transfer->waiters > 0) return;
    auto& transfers = InFlightTransfers();
    auto it = transfers.find(key);
    if (it != transfers.end() && it->second == transfer) transfers.erase(it);
  }
};

const char* ReachabilityName() {
  Device* device = Runtime::Current().services.device;
  if (!device) return "ReachableViaLocalAreaNetwork";
  return device->NetworkReachability() == Reachability::NotReachable ? "NotReachable" : "ReachableViaLocalAreaNetwork";
}

// The server's answer as the error panel may show it: readable text, cut short; anything else is
// summarised by its size (raw picture bytes would garble the panel).
std::string ShownBody(const std::vector<uint8_t>& body) {
  std::size_t i = 0;
  while (i < body.size()) {
    uint8_t c = body[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > body.size()) break;
    if (len == 1 && c < 0x20 && c != '\n' && c != '\t' && c != '\r') break;
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k)
      if ((body[i + k] & 0xc0) != 0x80) ok = false;
    if (!ok) break;
    if (i + len > kMaxBodyShown) return std::string(body.begin(), body.begin() + static_cast<long>(i)) + "…";
    i += len;
  }
  if (i < body.size()) return "[" + std::to_string(body.size()) + " bytes]";
  return std::string(body.begin(), body.end());
}

Files* FileService() { return Runtime::Current().services.files; }

// The arrival of a picture the loading screen may be waiting for.
void PictureIn(const std::string& path) {
  if (LoadingHelper* loading = LoadingHelper::Instance()) loading->PictureIn(path);
}

// Decoded (and stored) on the runtime's picture worker, or here when it has none. Routines keep
// the job and the returned state in named variables around their co_await: GCC 12 destroys an
// aggregate temporary inside a co_await expression twice.
Async<PictureResult> DecodePicture(PictureJob job) {
  Services& services = Runtime::Current().services;
  if (services.pictures) return services.pictures->Submit(std::move(job));
  Async<PictureResult> now;
  now.State()->Complete(services.images ? PictureWorker::Run(job, *services.images) : PictureResult{});
  return now;
}

// What a cached file gave: null when there was none, an empty picture when it does not decode.
ImagePtr Cached(const PictureResult& r) {
  if (!r.read) return nullptr;
  return r.image ? r.image : std::make_shared<Image>();
}

// A cached file that no longer decodes is fetched again rather than showing nothing forever.
ImagePtr UsableCache(const PictureResult& r, const std::string& path) {
  ImagePtr cached = Cached(r);
  if (cached && !cached->Empty()) return cached;
  if (cached) LogWarning("Cached picture does not decode, fetched again: " + path);
  return nullptr;
}

}  // namespace

// --- task count ------------------------------------------------------------------------------

std::vector<int32_t>& AssyncDownload::Tasks() {
  static std::vector<int32_t> tasks;
  return tasks;
}

int AssyncDownload::CountTasks() { return static_cast<int>(Tasks().size()); }

void AssyncDownload::AddTaskList() { Tasks().push_back(1); }

void AssyncDownload::RemoveTaskList() {
  if (!Tasks().empty()) Tasks().erase(Tasks().begin());
}

// --- helpers -----------------------------------------------------------------------------------

void AssyncDownload::Awake() {
  if (StorageData* storage = StorageData::Instance()) {
    Dir = storage->Dir;
    folderBook = storage->BookPath;
  } else if (Files* files = FileService()) {
    Dir = files->DataFolder();
  }
}

std::string AssyncDownload::Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::string AssyncDownload::SeriesPath(const std::string& folderPath, const std::string& nameId) {
  StorageData* storage = StorageData::Instance();
  return Join({storage ? storage->CurrentBookFolder : "", folderPath, nameId + ".png"});
}

bool AssyncDownload::FileExists(const std::string& relative) const {
  Files* files = FileService();
  return files && files->Exists(relative);
}

bool GiveTexture(Element& target, const ImagePtr& texture) {
  // An element carries one record (a background, figure, outfit option, item or stat icon).
  auto* record = target.GetComponent<PictureRecord>();
  if (record) record->texture = texture;
  return record != nullptr;
}

Async<PictureResult> AssyncDownload::CreateTexture(const std::string& filePath) {
  Files* files = FileService();
  if (!files || !files->Exists(filePath)) {
    Async<PictureResult> missing;
    missing.State()->Complete({});
    return missing;
  }
  return DecodePicture({.source = files->PathOf(filePath)});
}

// --- download ------------------------------------------------------------------------------------

Async<ImagePtr> AssyncDownload::GetRemoteTexture(const std::string& url) { return Fetch(url, ""); }

Async<ImagePtr> AssyncDownload::Fetch(const std::string& url, const std::string& savePath) {
  auto out = std::make_shared<AsyncState<ImagePtr>>();
  StartRoutine(RemoteRoutine(url, savePath, out));
  return Async<ImagePtr>(out);
}

Routine AssyncDownload::RemoteRoutine(std::string url, std::string savePath,
                                      std::shared_ptr<AsyncState<ImagePtr>> out) {
  TaskGuard task;
  InFlightGuard shared;
  Http* http = Runtime::Current().services.http;
  Files* files = FileService();
  const StoredKey stored{files ? files->DataFolder().string() : std::string(), url};
  if (auto it = StoredFiles().find(stored); it != StoredFiles().end() && !savePath.empty()) {
    // Another file holds this address: a copy of it, when it still decodes.
    const std::string from = it->second;
    PictureJob job{.source = files->PathOf(from)};
    if (from != savePath) job.store = files->PathOf(savePath);
    Async<PictureResult> decoding = DecodePicture(std::move(job));
    PictureResult copy = co_await decoding;
    if (copy.image && !copy.image->Empty()) {
      if (from != savePath && !copy.stored) LogWarning("Picture not stored in the cache: " + savePath);
      out->Complete(std::move(copy.image));
      co_return;
    }
  }
  HttpResponse r;
  if (!http) {
    r.networkError = true;
    r.error = "no HTTP service";
  } else {
    shared.key = {http, url};
    auto& transfers = InFlightTransfers();
    auto it = transfers.find(shared.key);
    if (it == transfers.end())
      it = transfers.emplace(shared.key, std::make_shared<InFlight>(InFlight{http->Get(url), 0, {}})).first;
    shared.transfer = it->second;
    ++shared.transfer->waiters;
    while (!shared.transfer->response.Done()) co_await WaitSeconds(kPollSeconds);
    r = shared.transfer->response.Result();
  }
  ImagePtr image;
  std::shared_ptr<const std::vector<uint8_t>> body;
  if (r.Ok()) {
    // Stored once per file: a waiter for a path another waiter of this transfer stores only decodes.
    const bool store = !savePath.empty() && files && !(shared.transfer && shared.transfer->saved.count(savePath));
    if (store && shared.transfer) shared.transfer->saved.insert(savePath);
    body = std::make_shared<const std::vector<uint8_t>>(std::move(r.body));
    PictureJob job{.bytes = body};
    if (store) job.store = files->PathOf(savePath);
    Async<PictureResult> decoding = DecodePicture(std::move(job));
    PictureResult decoded = co_await decoding;
    image = std::move(decoded.image);
    if (image && store) {
      if (decoded.stored)
        StoredFiles()[stored] = savePath;
      else
        LogWarning("Picture not stored in the cache: " + savePath);
    }
  }
  if (!image) {
    std::string message = std::string("Error GetRemoteTexture\nisNetworkError:") + ReachabilityName() +
                          "\nServer : " + ShownBody(body ? *body : r.body) + "||" + r.error;
    LogWarning(message);
    if (LoadingHelper* loading = LoadingHelper::Instance()) loading->NoInternetConection(message);
  }
  out->Complete(std::move(image));
}

// --- book pictures -------------------------------------------------------------------------------

void AssyncDownload::SetupBookTexture(const std::string& url, const std::string& nameId, Element* image,
                                      TextureHolder* textureHolder) {
  StartRoutine(SetupBookTextureRoutine(url, nameId, image, textureHolder));
}

Routine AssyncDownload::SetupBookTextureRoutine(std::string url, std::string nameId, Element* imageElement,
                                                TextureHolder* holder) {
  StorageData* storage = StorageData::Instance();
  if (storage) folderBook = storage->BookPath;
  std::string path = Join({folderBook, nameId + ".png"});
  if (Contains(nameId, "Portrait")) path = Join({storage ? storage->CurrentBookFolder : "", nameId + ".png"});
  ElementHandle target(imageElement);
  ElementHandle holderTarget(holder ? &holder->element() : nullptr);  // the holder goes with its element
  if (sprite && Contains(spriteName, "Preview") && spriteName == nameId) {
    if (Element* e = target.Get()) {
      e->EnsurePicture().image = sprite;
    }
    co_return;
  }
  ImagePtr picture;
  if (FileExists(path)) {
    TaskGuard task;
    Async<PictureResult> reading = CreateTexture(path);
    picture = Cached(co_await reading);
  }
  if (!picture || picture->Empty()) {
    picture = co_await Fetch(url, path);
  }
  textureBook = picture;
  if (!textureBook) co_return;
  if (holderTarget.Get()) holder->texture = textureBook;
  if (Element* e = target.Get()) {
    e->EnsurePicture().image = textureBook;
  }
  if (Contains(nameId, "Preview")) {
    sprite = textureBook;
    spriteName = nameId;
  }
}

// --- series pictures -----------------------------------------------------------------------------

void AssyncDownload::StartTextureSetuper(const std::string& textureFullpath, Element* imagePrefab) {
  StartRoutine(TextureSetuper(textureFullpath, imagePrefab, false));
}

Routine AssyncDownload::TextureSetuper(std::string textureFullpath, Element* imagePrefab, bool isBackgroundLoading) {
  if (FileExists(textureFullpath)) {
    TaskGuard task;
    ElementHandle target(imagePrefab);
    Async<PictureResult> reading = CreateTexture(textureFullpath);
    textureSetup = Cached(co_await reading);
    if (Element* e = target.Get()) GiveTexture(*e, textureSetup);
    if (!isBackgroundLoading) PictureIn(textureFullpath);
  }
}

void AssyncDownload::TextureDownloader(const std::string& url, const std::string& nameId, Element* imagePrefab,
                                       const std::string& folderPath) {
  StartRoutine(ShowPictureRoutine(url, nameId, imagePrefab, folderPath, false));
}

// The picture from the cache, else from the network, given to `imagePrefab` when it is still there.
// A background counts in the task count until it is in, the download included; other pictures
// count while their cached file is read.
Routine AssyncDownload::ShowPictureRoutine(std::string url, std::string nameId, Element* imagePrefab,
                                           std::string folderPath, bool countedUntilIn) {
  const std::string path = SeriesPath(folderPath, nameId);
  std::optional<TaskGuard> whole;
  if (countedUntilIn) whole.emplace();
  ElementHandle target(imagePrefab);
  if (FileExists(path)) {
    std::optional<TaskGuard> read;
    if (!countedUntilIn) read.emplace();
    Async<PictureResult> reading = CreateTexture(path);
    PictureResult result = co_await reading;
    if (ImagePtr cached = UsableCache(result, path)) {
      textureSetup = cached;
      if (Element* e = target.Get()) GiveTexture(*e, cached);
      PictureIn(path);
      co_return;
    }
  }
  ImagePtr picture = co_await Fetch(url, path);
  if (!picture) co_return;
  texture2D = picture;
  if (Element* e = target.Get()) GiveTexture(*e, picture);
  PictureIn(path);
}

void AssyncDownload::DownloadLocal(const std::string& url, const std::string& nameId, const std::string& folderPath) {
  StartRoutine(DownloadLocalRoutine(url, nameId, folderPath));
}

// A picture found in the cache arrives too: a second reading of a series waits for every
// background as the first did.
Routine AssyncDownload::DownloadLocalRoutine(std::string url, std::string nameId, std::string folderPath) {
  if (StorageData* storage = StorageData::Instance()) Dir = storage->Dir;
  const std::string path = SeriesPath(folderPath, nameId);
  // Counted only once the file decodes: a broken one is fetched again now, not found when shown.
  if (FileExists(path)) {
    TaskGuard task;
    Async<PictureResult> reading = CreateTexture(path);
    PictureResult read = co_await reading;
    if (UsableCache(read, path)) {
      PictureIn(path);
      co_return;
    }
  }
  ImagePtr picture = co_await Fetch(url, path);
  if (!picture) co_return;
  texture2D.reset();  // only the file is wanted
  PictureIn(path);
}

void AssyncDownload::BackgroundLoading(const std::string& url, const std::string& nameId, Element* imagePrefab,
                                       const std::string& folderPath) {
  StartRoutine(ShowPictureRoutine(url, nameId, imagePrefab, folderPath, true));
}

}  // namespace fw
