#pragma once
// Pictures decoded (and stored in the cache) off the frame thread. A job goes to the worker's
// threads; the frame thread takes the finished results at the start of a frame and completes
// their states there, so everything the game sees of a job changes on the frame thread.
//
//   PictureWorker worker(runtime);
//   runtime.services.pictures = &worker;
//   Async<PictureResult> r = worker.Submit({.bytes = body, .store = path});
//   ... co_await r; r.Result().image ...
//
// A decoded picture is kept at the size the window draws it (its size times the window's pixels
// per layout pixel, scaled once with the renderer's filter), not at full size; the stored file
// keeps the full size. A job whose every state has been let go before it starts (its routine went
// with a screen) is skipped. On the manual clock each frame first waits until the queue is empty, so a headless run
// sees a picture on the same frame every time; on the real clock a frame never waits.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/image.h"
#include "platform/image_codec.h"
#include "platform/routine.h"
#include "platform/runtime.h"

namespace fw {

struct PictureJob {
  std::shared_ptr<const std::vector<uint8_t>> bytes{};  // the picture as it came; null: read `source`
  std::filesystem::path source{};                       // a file read on the worker
  // Where the picture is stored as PNG (as it came when it is one, else encoded); empty: not
  // stored. Only a picture that decodes is stored.
  std::filesystem::path store{};
  // The share of its size the decoded picture is kept at (below 1 only); set by Submit.
  float keep = 1;
};

// Scales a picture to `width` x `height`; called on the worker's threads.
using PictureResizer = std::function<ImagePtr(const Image& image, int width, int height)>;

struct PictureResult {
  ImagePtr image;       // null: the file could not be read or the bytes do not decode; else kept
  bool read = false;    // the bytes were there (given, or the file was read)
  bool stored = false;  // written at `store`
};

class PictureWorker {
 public:
  // Without `resize` pictures are kept at full size.
  explicit PictureWorker(Runtime& runtime, int threads = 2, PictureResizer resize = {});
  ~PictureWorker();
  PictureWorker(const PictureWorker&) = delete;
  PictureWorker& operator=(const PictureWorker&) = delete;

  Async<PictureResult> Submit(PictureJob job);
  // Window pixels per layout pixel, asked for when a job is queued (on the frame thread); unset
  // or 1 and above: full size.
  void KeepAt(std::function<float()> scale) { scale_ = std::move(scale); }

  // The work of one job, on the calling thread (the worker's threads run this; so does a runtime
  // without a worker, with its own codec).
  static PictureResult Run(const PictureJob& job, ImageCodec& codec, const PictureResizer& resize = {});
  // The kept length of a side: as the window measures a picture drawn at its size.
  static int KeptSide(int side, float keep);

  // Tests: while held, no job starts (and a manual frame does not wait for them).
  void Hold(bool held);
  // Jobs queued or running, and finished ones not yet taken by a frame.
  std::size_t Pending() const;

 private:
  struct Entry {
    PictureJob job;
    std::weak_ptr<AsyncState<PictureResult>> state;
    PictureResult result;
  };
  void Serve();
  void TakeFinished();

  Runtime& runtime_;
  StandardImageCodec codec_;
  const PictureResizer resize_;
  std::function<float()> scale_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // a job queued, a hold let go, or stopping
  std::condition_variable settled_;  // a job finished
  std::deque<Entry> queue_;
  std::vector<Entry> finished_;
  int running_ = 0;
  bool held_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  PollerToken poller_;
};

}  // namespace fw
