/*
 * Decodes queued pictures on a few threads and hands the results back on the frame thread. Submit
 * queues an entry that holds its state weakly; a thread in Serve moves the entry out, does the
 * slow work in Run without the lock, and appends it to the finished list. The poller added by the
 * constructor empties that list during a frame and completes the states still alive. One mutex
 * guards the queue, the finished list, the running count and the two flags.
 */
#include "platform/picture_worker.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace fw {

namespace {

// A frame on the manual clock waits at most this long for the queue (a stuck decode must not
// hang a headless run for ever).
constexpr auto kManualFrameWait = std::chrono::seconds(30);

// The length test must come first: std::equal reads eight bytes of the input without checking that
// they exist.
bool IsPng(const std::vector<uint8_t>& bytes) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return bytes.size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

// Null means the file could not be opened or read; an empty file gives an empty vector instead,
// which Run counts as read.
std::shared_ptr<const std::vector<uint8_t>> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes =
      std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  return bytes;
}

// A cache file: a temporary beside it, renamed over it, so a reader never meets half a picture.
// Not synced: a file lost in a crash decodes no more and is fetched again. Nothing is logged here
// (this runs off the frame thread); the caller reports a failure.
bool StoreFile(const std::filesystem::path& path, const uint8_t* data, std::size_t size) {
  // The process id keeps programs apart and the counter keeps this program's threads apart, so two
  // jobs storing at one path do not write into the same temporary.
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path temp = path;
  temp += Files::TempSuffix() + std::to_string(::getpid()) + ".p" + std::to_string(counter++);
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    ok = out && out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size)) && out.flush();
  }
  // The block above has closed the stream before the rename. A failed rename falls through to the
  // removal, as a failed write does.
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::filesystem::remove(temp, ec);
  return false;
}

}  // namespace

PictureWorker::PictureWorker(Runtime& runtime, int threads, PictureResizer resize)
    : runtime_(runtime), resize_(std::move(resize)) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Serve(); });
  poller_ = runtime_.AddPoller([this] { TakeFinished(); });
}

PictureWorker::~PictureWorker() {
  // The poller goes first, so no frame calls TakeFinished on a worker being torn down. Queued jobs
  // are dropped; a running one is waited for by its join.
  poller_.Remove();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

Async<PictureResult> PictureWorker::Submit(PictureJob job) {
  // Capped so that a scale of 2 keeps full size, while 0.5 keeps half of each side.
  job.keep = scale_ ? std::min(1.0f, scale_()) : 1.0f;
  Async<PictureResult> result;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(job), result.State(), {}});
  }
  wake_.notify_one();
  return result;
}

void PictureWorker::Hold(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  wake_.notify_all();
  settled_.notify_all();
}

std::size_t PictureWorker::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + static_cast<std::size_t>(running_) + finished_.size();
}

void PictureWorker::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || (!held_ && !queue_.empty()); });
    if (stopping_) return;
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    // The skipped entry may have been the last one, and a manual frame waiting for an empty queue
    // has to hear of it.
    if (entry.state.expired()) {  // nobody waits for it any more
      settled_.notify_all();
      continue;
    }
    ++running_;
    lock.unlock();
    entry.result = Run(entry.job, codec_, resize_);
    // Lets go of the encoded bytes now instead of holding them until a frame takes the result.
    entry.job = {};
    lock.lock();
    --running_;
    finished_.push_back(std::move(entry));
    settled_.notify_all();
  }
}

void PictureWorker::TakeFinished() {
  std::vector<Entry> done;
  {
    std::unique_lock lock(mutex_);
    if (runtime_.clockMode() == ClockMode::Manual)
      settled_.wait_for(lock, kManualFrameWait, [this] { return held_ || (queue_.empty() && running_ == 0); });
    done.swap(finished_);
  }
  for (auto& entry : done)
    if (auto state = entry.state.lock()) state->Complete(std::move(entry.result));
}

// Fractions are cut off: 101 at 0.5 gives 50. A side of 1 at 0.5 would give 0, so 1 is the floor.
int PictureWorker::KeptSide(int side, float keep) {
  return std::max(1, static_cast<int>(static_cast<float>(side) * keep));
}

PictureResult PictureWorker::Run(const PictureJob& job, ImageCodec& codec, const PictureResizer& resize) {
  PictureResult out;
  std::shared_ptr<const std::vector<uint8_t>> bytes = job.bytes;
  if (!bytes && !job.source.empty()) bytes = ReadFile(job.source);
  if (!bytes) return out;
  out.read = true;
  out.image = codec.Decode(*bytes);
  if (!out.image || out.image->Empty()) return out;
  if (!job.store.empty()) {
    if (IsPng(*bytes)) {
      out.stored = StoreFile(job.store, bytes->data(), bytes->size());
    } else {
      std::vector<uint8_t> png = codec.EncodePng(*out.image);
      out.stored = !png.empty() && StoreFile(job.store, png.data(), png.size());
    }
  }
  const Image& full = *out.image;
  const int w = KeptSide(full.width, job.keep), h = KeptSide(full.height, job.keep);
  if (resize && job.keep < 1 && (w < full.width || h < full.height))
    if (ImagePtr kept = resize(full, w, h); kept && kept->width == w && kept->height == h) {
      // `full` refers to the image that out.image holds, so its sizes are copied before the move
      // replaces that image.
      kept->sourceWidth = full.width;
      kept->sourceHeight = full.height;
      out.image = std::move(kept);
    }
  return out;
}

}  // namespace fw
