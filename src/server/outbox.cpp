#include "server/outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/log.h"

namespace fw {

namespace fs = std::filesystem;

namespace {

// Answered reports the journal may hold before it is rewritten, once they outnumber the waiting.
constexpr std::size_t kRewriteAfter = 256;

// A new list counts from 1; the server's session answer raises the count above the numbers it
// applied when an earlier list was lost. Never the clock: a clock set ahead once would leave every
// later number below the server's.
constexpr uint64_t kFirstId = 1;

bool NoSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// A copy name for a damaged journal, kept for a person to look at: the time it was found.
fs::path AsideName(const fs::path& path) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  fs::path aside = path.string() + ".damaged-" + stamp;
  std::error_code ec;
  for (int n = 2; fs::exists(aside, ec); ++n) aside = path.string() + ".damaged-" + stamp + "-" + std::to_string(n);
  return aside;
}

// The whole file, or nullopt (errno set) when it cannot be read: a folder in its place, EIO.
std::optional<std::string> ReadWhole(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int why = errno;
      ::close(fd);
      errno = why;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// A journal line: a type letter, its payload, a tab and the CRC-32 of the two in hex. The check
// tells a line that is whole from one a crash left with bytes missing or made up.
//   H<next id>     the list's next number (first line after a rewrite)
//   P<entry JSON>  a report added
//   R<id>          a report answered
std::string Line(char type, std::string_view payload) {
  std::string line;
  line.reserve(payload.size() + 11);
  line += type;
  line += payload;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", Crc32(line));
  line += '\t';
  line += hex;
  line += '\n';
  return line;
}

// The type and payload of a line (without its '\n'), if its check holds.
bool ReadLine(std::string_view line, char& type, std::string_view& payload) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a copy that went through CRLF
  if (line.size() < 10 || line[line.size() - 9] != '\t') return false;
  std::string_view body = line.substr(0, line.size() - 9);
  uint32_t crc = 0;
  auto hex = line.substr(line.size() - 8);
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), crc, 16);
  if (ec != std::errc() || end != hex.data() + hex.size() || crc != Crc32(body)) return false;
  type = body[0];
  payload = body.substr(1);
  return true;
}

std::optional<uint64_t> ReadNumber(std::string_view text) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

// One data folder's list: the entries in memory (the caller's side, under lock_) and the journal
// (the writer's side, under writeLock_). The caller queues lines; the writer thread, or a caller
// that waits, appends them in order.
class OutboxStore {
 public:
  // In memory only.
  OutboxStore() = default;
  explicit OutboxStore(const fs::path& folder) : path_(folder / Outbox::kFileName) {
    Open(folder);
    writer_ = std::thread([this] { Run(); });
  }
  ~OutboxStore() {
    if (!writer_.joinable()) return;
    {
      std::lock_guard lock(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    writer_.join();
    WriteQueued();
    if (fd_ >= 0) ::close(fd_);
    LogWriterErrors();
  }
  OutboxStore(const OutboxStore&) = delete;
  OutboxStore& operator=(const OutboxStore&) = delete;

  bool OnDisk() const { return !path_.empty(); }

  std::vector<OutboxEntry> Entries() {
    LogWriterErrors();
    std::lock_guard lock(lock_);
    return {entries_.begin(), entries_.end()};
  }
  std::optional<OutboxEntry> Front() {
    LogWriterErrors();
    std::lock_guard lock(lock_);
    if (entries_.empty()) return std::nullopt;
    return entries_.front();
  }
  std::size_t Size() {
    std::lock_guard lock(lock_);
    return entries_.size();
  }

  uint64_t Push(OutboxEntry entry) {
    LogWriterErrors();
    uint64_t id = 0;
    {
      std::lock_guard lock(lock_);
      if (nextId_ == 0) nextId_ = kFirstId;
      id = entry.id = nextId_++;
      if (OnDisk()) queue_.push_back({'P', id, Line('P', ToJsonText(entry))});
      entries_.push_back(std::move(entry));
    }
    if (OnDisk()) wake_.notify_one();
    return id;
  }

  void Remove(uint64_t id) {
    LogWriterErrors();
    {
      std::lock_guard lock(lock_);
      auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                                 [](const OutboxEntry& e, uint64_t value) { return e.id < value; });
      if (at == entries_.end() || at->id != id) return;
      if (at == entries_.begin())
        entries_.pop_front();
      else
        entries_.erase(at);
      if (OnDisk()) queue_.push_back({'R', id, Line('R', std::to_string(id))});
    }
    if (OnDisk()) wake_.notify_one();
  }

  void RaiseNextId(uint64_t atLeast) {
    {
      std::lock_guard lock(lock_);
      if (atLeast <= nextId_) return;
      nextId_ = atLeast;
      if (OnDisk()) queue_.push_back({'H', 0, Line('H', std::to_string(atLeast))});
    }
    if (OnDisk()) wake_.notify_one();
  }

  uint64_t NextId() {
    std::lock_guard lock(lock_);
    return std::max(nextId_, kFirstId);
  }

  // True once, the first time a write failed for want of space.
  bool TakeNoSpaceNotice() {
    std::lock_guard lock(lock_);
    if (!noSpace_ || noSpaceTold_) return false;
    noSpaceTold_ = true;
    return true;
  }

  // Forgets the list (the in-memory one, for tests).
  void Clear() {
    std::lock_guard lock(lock_);
    entries_.clear();
    nextId_ = 0;
  }

  bool Written(uint64_t id) const { return !OnDisk() || id <= written_.load(std::memory_order_acquire); }

  void WaitWritten(uint64_t id) {
    if (!OnDisk()) return;
    {
      std::lock_guard lock(lock_);
      if (id >= nextId_) return;  // never pushed
    }
    while (!Written(id)) WriteQueued();
  }

  void Flush() {
    if (OnDisk()) WriteQueued();
  }

 private:
  struct Change {
    char type;  // 'P', 'R' or 'H'
    uint64_t id;
    std::string line;
  };

  // Reads the journal, dropping a line cut short at its end, or carries the former file over.
  void Open(const fs::path& folder) {
    Files::RemoveLeftoverTemporaries(path_);
    const fs::path former = folder / Outbox::kFormerFileName;
    std::error_code ec;
    if (fs::exists(path_, ec)) {
      ReadJournal();
      // A carry-over cut short after the journal was in place: the former file is stale.
      if (fs::remove(former, ec)) Files::SyncFolder(folder);
    } else if (fs::exists(former, ec)) {
      ReadFormer(former);
      // The journal is durable before the former file goes, so a crash between the two keeps both.
      if (Rewrite(nextId_)) {
        if (fs::remove(former, ec)) Files::SyncFolder(folder);
      } else {
        rewrite_ = true;
        LogError("-------Outbox: could not carry the list over to " + path_.string());
      }
    }
    uint64_t last = entries_.empty() ? 0 : entries_.back().id;
    written_.store(last);
  }

  // Reads what it can. A journal that is not read clean (a folder or an unreadable file in its
  // place, damaged lines, CRLF line ends, a cut tail) is moved aside for a person to look at and a
  // clean one written with what was read.
  void ReadJournal() {
    auto text = ReadWhole(path_);
    if (!text) {
      const std::string why = std::strerror(errno);
      MoveAside("cannot be read (" + why + ")");
      return;
    }
    std::map<uint64_t, OutboxEntry> entries;
    uint64_t next = 0;
    std::size_t bad = 0;
    bool crlf = false;
    std::size_t whole = 0;  // bytes up to the end of the last complete line
    for (std::size_t start = 0; start < text->size();) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) break;
      std::string_view line(text->data() + start, end - start);
      whole = start = end + 1;
      crlf = crlf || (!line.empty() && line.back() == '\r');
      char type = 0;
      std::string_view payload;
      if (!ReadLine(line, type, payload)) {
        ++bad;
        continue;
      }
      if (type == 'H') {
        if (auto n = ReadNumber(payload)) next = std::max(next, *n);
      } else if (type == 'P') {
        auto entry = FromJsonTextIfWellFormed<OutboxEntry>(payload);
        if (!entry || entry->id == 0) {
          ++bad;
          continue;
        }
        next = std::max(next, entry->id + 1);
        live_.insert_or_assign(entry->id, Line('P', payload));
        const uint64_t id = entry->id;
        entries.insert_or_assign(id, std::move(*entry));
      } else if (type == 'R') {
        auto id = ReadNumber(payload);
        if (!id) {
          ++bad;
          continue;
        }
        next = std::max(next, *id + 1);
        if (entries.erase(*id)) ++dead_;
        live_.erase(*id);
      } else {
        ++bad;
      }
    }
    for (auto& [id, entry] : entries) entries_.push_back(std::move(entry));
    nextId_ = next;
    const std::size_t cut = text->size() - whole;
    if (bad > 0 || crlf || cut > 0) {
      std::string what;
      if (bad > 0) what += std::to_string(bad) + " damaged line(s) dropped";
      if (crlf) what += std::string(what.empty() ? "" : ", ") + "CRLF line ends";
      if (cut > 0)
        what += std::string(what.empty() ? "" : ", ") + std::to_string(cut) + " byte(s) of a cut line dropped";
      MoveAside(what + "; " + std::to_string(entries_.size()) + " report(s) kept");
      return;
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    size_ = whole;
    if (fd_ < 0) {
      LogError("-------Outbox: cannot write " + path_.string() + ": " + std::strerror(errno));
      rewrite_ = true;
    }
  }

  // Keeps the journal aside under a name with the time and writes a clean one with what was read.
  void MoveAside(const std::string& what) {
    const fs::path aside = AsideName(path_);
    std::error_code ec;
    fs::rename(path_, aside, ec);
    if (ec) {
      LogError("-------Outbox: " + path_.string() + ": " + what + "; it could not be moved aside: " + ec.message());
    } else {
      LogError("-------Outbox: " + path_.string() + ": " + what + "; kept as " + aside.string());
      Files::SyncFolder(path_.parent_path());
    }
    if (!Rewrite(std::max(nextId_, kFirstId))) rewrite_ = true;
    LogWriterErrors();
  }

  void ReadFormer(const fs::path& former) {
    std::ifstream in(former, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return;
    auto json = ParseJsonText(text);
    if (!json) {
      // Kept aside for a person to look at instead of being overwritten.
      std::error_code ec;
      fs::rename(former, former.string() + ".unreadable", ec);
      LogError("-------Outbox: unreadable, moved aside: " + former.string());
      return;
    }
    OutboxFile file;
    FromJson(*json, file);
    uint64_t next = file.nextId;
    std::sort(file.entries.begin(), file.entries.end(),
              [](const OutboxEntry& a, const OutboxEntry& b) { return a.id < b.id; });
    for (auto& entry : file.entries) {
      if (entry.id == 0 || (!entries_.empty() && entries_.back().id == entry.id)) continue;
      next = std::max(next, entry.id + 1);
      live_.emplace(entry.id, Line('P', ToJsonText(entry)));
      entries_.push_back(std::move(entry));
    }
    nextId_ = next;
  }

  void Run() {
    std::unique_lock lock(lock_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping
      lock.unlock();
      WriteQueued();
      lock.lock();
    }
  }

  // Appends the queued lines (synced when one adds a report), or rewrites the journal when it is
  // new, damaged or mostly answered reports. A failed write is undone and the next one rewrites
  // the whole list; the reports go out meanwhile rather than wait for a disk that fails.
  void WriteQueued() {
    std::lock_guard writing(writeLock_);
    std::vector<Change> batch;
    uint64_t next = 0;
    {
      std::lock_guard lock(lock_);
      batch.swap(queue_);
      next = nextId_;
    }
    if (batch.empty()) return;
    std::string buffer;
    bool sync = false;
    uint64_t lastPush = 0;
    for (auto& change : batch) {
      buffer += change.line;
      if (change.type == 'P') {
        sync = true;
        lastPush = change.id;
        live_.emplace(change.id, std::move(change.line));
      } else if (change.type == 'R' && live_.erase(change.id)) {
        ++dead_;
      }
    }
    const bool whole = rewrite_ || fd_ < 0 || (dead_ >= kRewriteAfter && dead_ > live_.size());
    const bool ok = whole ? Rewrite(next) : Append(buffer, sync);
    if (!ok) {
      rewrite_ = true;
    } else {
      std::lock_guard lock(lock_);
      lastError_.clear();
    }
    if (lastPush > written_.load(std::memory_order_relaxed)) written_.store(lastPush, std::memory_order_release);
  }

  bool Append(const std::string& buffer, bool sync) {
    if (!Files::WriteAll(fd_, buffer.data(), buffer.size()) || (sync && !Files::SyncData(fd_))) {
      const int why = errno;
      WriterError("-------Outbox: could not write " + path_.string() + ": " + std::strerror(why), why);
      if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
        ::close(fd_);
        fd_ = -1;
      }
      return false;
    }
    size_ += buffer.size();
    return true;
  }

  // The whole list, atomically; `next` is the list's next number.
  bool Rewrite(uint64_t next) {
    std::string text = Line('H', std::to_string(next));
    for (const auto& [id, line] : live_) text += line;
    if (!Files::WriteFileAtomically(path_, text)) {
      const int why = errno;
      WriterError("-------Outbox: could not rewrite " + path_.string() + ": " + std::strerror(why), why);
      return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    size_ = text.size();
    dead_ = 0;
    rewrite_ = fd_ < 0;
    return true;
  }

  // The writer does not log itself (log subscribers expect one thread): the caller's next call does.
  // A failure that repeats the last one is not logged again.
  void WriterError(std::string text, int error) {
    std::lock_guard lock(lock_);
    if (NoSpace(error)) noSpace_ = true;
    if (text == lastError_) return;
    lastError_ = text;
    errors_.push_back(std::move(text));
  }
  void LogWriterErrors() {
    std::vector<std::string> errors;
    {
      std::lock_guard lock(lock_);
      errors.swap(errors_);
    }
    for (const auto& e : errors) LogError(e);
  }

  const fs::path path_;  // empty: in memory only

  std::mutex lock_;
  std::deque<OutboxEntry> entries_;  // by id
  uint64_t nextId_ = 0;              // 0: not started
  std::vector<Change> queue_;
  std::vector<std::string> errors_;
  std::string lastError_;
  bool noSpace_ = false;
  bool noSpaceTold_ = false;
  bool stop_ = false;
  std::condition_variable wake_;
  std::atomic<uint64_t> written_{0};  // every report up to this id is on disk

  std::mutex writeLock_;
  int fd_ = -1;
  std::size_t size_ = 0;                  // bytes of whole lines in the journal
  std::map<uint64_t, std::string> live_;  // the journal lines of waiting reports
  std::size_t dead_ = 0;                  // answered reports still in the journal
  bool rewrite_ = false;
  std::thread writer_;
};

namespace {

OutboxStore& MemoryStore() {
  static OutboxStore memory;
  return memory;
}

// One store per folder while any Files object on it lives.
std::shared_ptr<OutboxStore> StoreFor(const fs::path& folder) {
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<OutboxStore>> open;
  std::error_code ec;
  fs::path key = fs::absolute(folder, ec).lexically_normal();
  std::lock_guard guard(lock);
  std::erase_if(open, [](const auto& item) { return item.second.expired(); });
  auto& slot = open[key.string()];
  if (auto store = slot.lock()) return store;
  auto store = std::make_shared<OutboxStore>(folder);
  slot = store;
  return store;
}

}  // namespace

Outbox::Outbox(const Files* files) : files_(files) {
  if (files_)
    store_ = std::static_pointer_cast<OutboxStore>(
        files_->Kept("outbox", [files] { return std::static_pointer_cast<void>(StoreFor(files->DataFolder())); }));
  else
    store_ = std::shared_ptr<OutboxStore>(std::shared_ptr<OutboxStore>(), &MemoryStore());
}

void Outbox::KeepInMemory(const Files& files) {
  files.Kept("outbox", [] { return std::static_pointer_cast<void>(std::make_shared<OutboxStore>()); });
}

void Outbox::ResetMemory() { MemoryStore().Clear(); }

std::vector<OutboxEntry> Outbox::Entries() const { return store_->Entries(); }
std::optional<OutboxEntry> Outbox::Front() const { return store_->Front(); }
std::size_t Outbox::Size() const { return store_->Size(); }
uint64_t Outbox::Push(OutboxEntry entry) { return store_->Push(std::move(entry)); }
void Outbox::Remove(uint64_t id) { store_->Remove(id); }
bool Outbox::Written(uint64_t id) const { return store_->Written(id); }
void Outbox::WaitWritten(uint64_t id) const { store_->WaitWritten(id); }
void Outbox::Flush() const { store_->Flush(); }
void Outbox::RaiseNextId(uint64_t atLeast) { store_->RaiseNextId(atLeast); }
uint64_t Outbox::NextId() const { return store_->NextId(); }
bool Outbox::TakeNoSpaceNotice() const { return store_->TakeNoSpaceNotice(); }

void Outbox::KeepRefused(const OutboxEntry& entry, long status, const std::string& answer) const {
  RefusedReport kept{entry, static_cast<int32_t>(status), answer};
  if (!files_) return;
  std::ofstream out(files_->PathOf(kRefusedFileName), std::ios::app);
  out << ToJsonText(kept) << '\n';
  if (!out) LogError("-------Outbox: a refused report could not be kept");
}

}  // namespace fw
