#include "assets/assync_download.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "assets/loading_helper.h"
#include "assets/preload_records.h"
#include "assets/texture_holder.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/log.h"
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

ImagePtr AssyncDownload::CreateTexture(const std::string& filePath) {
  TaskGuard task;
  Files* files = FileService();
  if (!files || !files->Exists(filePath)) return nullptr;
  auto bytes = files->ReadBytes(filePath);
  ImageCodec* codec = Runtime::Current().services.images;
  ImagePtr image = bytes && codec ? codec->Decode(*bytes) : nullptr;
  return image ? image : std::make_shared<Image>();
}

void AssyncDownload::TextureSave(const ImagePtr& texture, const std::string& /*folderPath*/,
                                 const std::string& textureFullPath) {
  // The folder made is the one of the file's own path (a portrait lands in the book's folder).
  TaskGuard task;
  Files* files = FileService();
  ImageCodec* codec = Runtime::Current().services.images;
  if (!files || !codec || !texture || texture->Empty()) return;
  std::vector<uint8_t> png = codec->EncodePng(*texture);
  if (png.empty() || !files->WriteBytes(textureFullPath, png))
    LogWarning("Picture not stored in the cache: " + textureFullPath);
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
    if (auto bytes = files->ReadBytes(it->second)) {
      ImageCodec* codec = Runtime::Current().services.images;
      if (ImagePtr image = codec ? codec->Decode(*bytes) : nullptr; image && !image->Empty()) {
        if (it->second != savePath && !files->WriteBytes(savePath, *bytes))
          LogWarning("Picture not stored in the cache: " + savePath);
        out->Complete(std::move(image));
        co_return;
      }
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
  if (r.Ok())
    if (ImageCodec* codec = Runtime::Current().services.images) image = codec->Decode(r.body);
  if (!image) {
    std::string message = std::string("Error GetRemoteTexture\nisNetworkError:") + ReachabilityName() +
                          "\nServer : " + ShownBody(r.body) + "||" + r.error;
    LogWarning(message);
    if (LoadingHelper* loading = LoadingHelper::Instance()) loading->NoInternetConection(message);
  } else if (!savePath.empty() && !(shared.transfer && shared.transfer->saved.count(savePath))) {
    // A PNG is stored as it came (it decoded); only other formats are encoded to PNG.
    static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    bool png = r.body.size() >= sizeof kPngSignature &&
               std::equal(std::begin(kPngSignature), std::end(kPngSignature), r.body.begin());
    if (!png)
      TextureSave(image, "", savePath);
    else if (!(files && files->WriteBytes(savePath, r.body)))
      LogWarning("Picture not stored in the cache: " + savePath);
    if (shared.transfer) shared.transfer->saved.insert(savePath);
    if (files && files->Exists(savePath)) StoredFiles()[stored] = savePath;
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
  ImagePtr picture = FileExists(path) ? CreateTexture(path) : nullptr;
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
    textureSetup = CreateTexture(textureFullpath);
    if (imagePrefab) GiveTexture(*imagePrefab, textureSetup);
    if (!isBackgroundLoading) PictureIn(textureFullpath);
  }
  co_return;
}

void AssyncDownload::TextureDownloader(const std::string& url, const std::string& nameId, Element* imagePrefab,
                                       const std::string& folderPath) {
  StartRoutine(TextureDownloaderRoutine(url, nameId, imagePrefab, folderPath));
}

// A cached file that no longer decodes is fetched again rather than showing nothing forever.
bool AssyncDownload::GiveCachedTexture(const std::string& path, Element* target) {
  if (!FileExists(path)) return false;
  ImagePtr cached = CreateTexture(path);
  if (!cached || cached->Empty()) {
    LogWarning("Cached picture does not decode, fetched again: " + path);
    return false;
  }
  textureSetup = cached;
  if (target) GiveTexture(*target, cached);
  return true;
}

Routine AssyncDownload::TextureDownloaderRoutine(std::string url, std::string nameId, Element* imagePrefab,
                                                 std::string folderPath) {
  const std::string path = SeriesPath(folderPath, nameId);
  ElementHandle target(imagePrefab);
  if (GiveCachedTexture(path, target.Get())) {
    PictureIn(path);
    co_return;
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
    if (ImagePtr cached = CreateTexture(path); cached && !cached->Empty()) {
      PictureIn(path);
      co_return;
    }
    LogWarning("Cached picture does not decode, fetched again: " + path);
  }
  ImagePtr picture = co_await Fetch(url, path);
  if (!picture) co_return;
  texture2D.reset();  // only the file is wanted
  PictureIn(path);
}

void AssyncDownload::BackgroundLoading(const std::string& url, const std::string& nameId, Element* imagePrefab,
                                       const std::string& folderPath) {
  StartRoutine(BackgroundLoadingRoutine(url, nameId, imagePrefab, folderPath));
}

Routine AssyncDownload::BackgroundLoadingRoutine(std::string url, std::string nameId, Element* imagePrefab,
                                                 std::string folderPath) {
  const std::string path = SeriesPath(folderPath, nameId);
  TaskGuard task;
  ElementHandle target(imagePrefab);
  if (GiveCachedTexture(path, target.Get())) {
    PictureIn(path);
    co_return;
  }
  ImagePtr picture = co_await Fetch(url, path);
  if (!picture) co_return;
  texture2D = picture;
  if (Element* e = target.Get()) GiveTexture(*e, picture);
  PictureIn(path);
}

}  // namespace fw
