#pragma once
// The picture cache. Every picture of the game is downloaded once from the address the server
// gives, stored as a PNG file under the app data folder, and read from that file afterwards.
//
// Each user of the cache (a book card, the loading screen, each preloader) has its own worker, a
// component on its element; the worker's operations return at once and finish on the frame loop,
// reporting only through their targets and the loading screen's arrival callback
// (LoadingHelper::PictureIn, by cache path). Decoding, and encoding
// and writing the cache files, run on the runtime's picture worker (PictureWorker); the frame
// loop only takes the finished pictures. A target element
// receives the picture in every picture receiver it carries (BackgroundTexture, OutfitPrefab,
// HeroPrefab, ItemPrefab, StatPrefab, in this order); a target destroyed before its picture
// arrives is skipped.
//
// Files: <data>/BookArt/<id>[Preview|Wardrobe].png for book art, <data>/<book>/<id>Portrait.png for
// the reader's portrait, <data>/<book>/<folder>/<name>.png for everything of a series. A name that
// would leave the data folder is refused.
//
// The task count is one for the whole program: every cache operation in progress holds one entry.
// Preloaders wait for it to drop below 6 after each request, which bounds the downloads in flight.
// Entries are held by scope guards, so a worker destroyed mid-download (a screen change) gives its
// entries back.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/image.h"
#include "platform/picture_worker.h"
#include "platform/routine.h"

namespace fw {

class TextureHolder;

class AssyncDownload : public Component {
 public:
  // --- fields ---
  static std::vector<int32_t>& Tasks();  // shared by all workers; its length is the task count
  ImagePtr texture2D;                    // last picture of TextureDownloader, DownloadLocal, BackgroundLoading
  ImagePtr textureSetup;                 // last picture loaded from a file by TextureSetuper
  ImagePtr textureBook;                  // last picture of SetupBookTexture
  ImagePtr sprite;                       // last preview shown by SetupBookTexture, named spriteName
  std::string spriteName;
  std::string folderBook = "BookArt";
  std::filesystem::path Dir;  // the app data folder

  void Awake() override;  // takes Dir and the folder of book art from StorageData

  // --- task count ---
  static int CountTasks();
  static void AddTaskList();
  static void RemoveTaskList();

  // --- operations (all return at once) ---
  // A book picture into an image element (the reader does not wait for it).
  void SetupBookTexture(const std::string& url, const std::string& nameId, Element* image,
                        TextureHolder* textureHolder);
  // A series picture into the target's receivers, from the file or the network.
  void TextureDownloader(const std::string& url, const std::string& nameId, Element* imagePrefab,
                         const std::string& folderPath);
  // Only brings the picture into the cache.
  void DownloadLocal(const std::string& url, const std::string& nameId, const std::string& folderPath);
  // As TextureDownloader, for pictures needed during play.
  void BackgroundLoading(const std::string& url, const std::string& nameId, Element* imagePrefab,
                         const std::string& folderPath);
  void StartTextureSetuper(const std::string& textureFullpath, Element* imagePrefab);
  // Loads the file (path relative to the data folder) into the target.
  Routine TextureSetuper(std::string textureFullpath, Element* imagePrefab, bool isBackgroundLoading);
  // Downloads and decodes a picture; the result is null on failure (the error panel then opens).
  Async<ImagePtr> GetRemoteTexture(const std::string& url);
  // The picture decoded from a file (relative to the data folder) on the picture worker; `read`
  // is false when the file is missing, the image null when it does not decode.
  Async<PictureResult> CreateTexture(const std::string& filePath);

  // Relative cache path of a series picture: <book>/<folder>/<name>.png.
  static std::string SeriesPath(const std::string& folderPath, const std::string& nameId);
  // Joins path parts with "/", skipping empty ones.
  static std::string Join(const std::vector<std::string>& parts);

 private:
  Routine SetupBookTextureRoutine(std::string url, std::string nameId, Element* image, TextureHolder* holder);
  Routine DownloadLocalRoutine(std::string url, std::string nameId, std::string folderPath);
  Routine ShowPictureRoutine(std::string url, std::string nameId, Element* imagePrefab, std::string folderPath,
                             bool countedUntilIn);
  // Downloads, decodes and, when `savePath` is given, stores the picture (as it came when it is a
  // PNG, else encoded as one) before the transfer is let go, so that a request arriving after it
  // finds the file. Decoding and storing run on the picture worker.
  Async<ImagePtr> Fetch(const std::string& url, const std::string& savePath);
  Routine RemoteRoutine(std::string url, std::string savePath, std::shared_ptr<AsyncState<ImagePtr>> out);
  bool FileExists(const std::string& relative) const;
};

// Hands a picture to every receiver the element carries. Returns false when it carries none.
bool GiveTexture(Element& target, const ImagePtr& texture);

}  // namespace fw
