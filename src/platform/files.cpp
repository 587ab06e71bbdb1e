/*
 * Reads, writes and removes files named by paths relative to one data folder. Those calls first
 * turn the name into a full path with PathOf, which gives an empty path for a refused name; the
 * caller then reports failure without touching the disk. Both write calls end in
 * WriteFileAtomically, which fills a temporary file beside the target and renames it over the
 * target, so a reader finds the old content or the new, not a mixture. Folder locking and cleanup
 * of leftover temporaries work on full paths instead.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/log.h"
#include "platform/settings.h"

namespace fw {

namespace fs = std::filesystem;

// One write may take fewer bytes than asked: if 4 of 10 are taken, the next pass offers the
// remaining 6. On false, errno still holds the reason and part of the data may already be in the
// file.
bool Files::WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // A signal arrived before anything was written, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The rename is durable only once the folder's entry is on disk.
void Files::SyncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the rename has already taken effect, so no failure is reported.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool Files::SyncData(int fd) { return ::fdatasync(fd) == 0; }

// The returned descriptor holds the lock, so the caller must keep it open and close it to let go.
// A folder already locked gives -1 at once instead of waiting, even when the holder is this same
// process through an earlier call.
int Files::LockFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  int fd = ::open((folder / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Closing may overwrite errno, which tells the caller why locking failed.
    const int why = errno;
    ::close(fd);
    errno = why;
    return -1;
  }
  return fd;
}

Files::Files(fs::path dataFolder) : root_(std::move(dataFolder)) {
  // A file size limit (ulimit -f) must fail the write that passes it, which the writer handles,
  // instead of ending the program.
  static const bool sizeSignalIgnored = [] {
    struct sigaction current {};
    // Only the default action is replaced, so a handler the program installed stays.
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)sizeSignalIgnored;
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (ec) LogError("Files: cannot create " + root_.string() + ": " + ec.message());
  canonicalRoot_ = fs::weakly_canonical(root_, ec);
  if (ec) canonicalRoot_.clear();
}

fs::path Files::DefaultDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as if unset, and HOME decides.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "fablewick";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "fablewick";
  return fs::temp_directory_path() / "fablewick";
}

fs::path Files::DataFolderFor(const Settings& settings) {
  std::string configured = settings.Get(Settings::kDataFolder);
  return configured.empty() ? DefaultDataFolder() : fs::path(configured);
}

fs::path Files::PathOf(const std::string& relative) const {
  fs::path rel(relative);
  if (relative.empty() || rel.is_absolute() || rel.has_root_name()) {
    LogWarning("Files: refused path " + relative);
    return {};
  }
  // Normalising first lets inner steps cancel: "a/../b" becomes "b" and passes, while "a/../../b"
  // becomes "../b" and is refused below.
  rel = rel.lexically_normal();
  for (const auto& part : rel)
    if (part == "..") {
      LogWarning("Files: refused path " + relative);
      return {};
    }
  fs::path full = (root_ / rel).lexically_normal();
  if (LinkLeadsOut(rel, full)) {
    LogWarning("Files: refused path " + relative);
    return {};
  }
  return full;
}

// A link inside the folder must not lead out of it either. Only the parts below the folder are
// looked at (the folder itself was resolved once), one lstat each up to the first that does not
// exist; only a path with a link on it is resolved whole.
bool Files::LinkLeadsOut(const fs::path& rel, const fs::path& full) const {
  fs::path at = root_;
  for (const auto& part : rel) {
    if (part.empty() || part == ".") continue;
    at /= part;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return false;  // nothing there, so no link further on
    if (!S_ISLNK(st.st_mode)) continue;
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(full, ec);
    if (ec || canonicalRoot_.empty()) return false;
    // Compared part by part, not as text: with the root /data/app, the path /data/app2 differs at
    // the last part and so counts as outside.
    auto mismatch = std::mismatch(canonicalRoot_.begin(), canonicalRoot_.end(), resolved.begin(), resolved.end());
    return mismatch.first != canonicalRoot_.end();
  }
  return false;
}

// Builds the value for a key on the first request and hands out the same one afterwards. The type
// is erased, so users of a key must agree on it. `make` runs with the lock held, so two threads
// cannot both build it.
std::shared_ptr<void> Files::Kept(const std::string& key, const std::function<std::shared_ptr<void>()>& make) const {
  std::lock_guard lock(keptLock_);
  for (const auto& [name, value] : kept_)
    if (name == key) return value;
  return kept_.emplace_back(key, make()).second;
}

bool Files::Exists(const std::string& relative) const {
  fs::path p = PathOf(relative);
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

// An empty file gives an empty vector; nullopt means a refused path or a failed read.
std::optional<std::vector<uint8_t>> Files::ReadBytes(const std::string& relative) const {
  fs::path p = PathOf(relative);
  if (p.empty()) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> Files::ReadText(const std::string& relative) const {
  auto bytes = ReadBytes(relative);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool Files::WriteBytes(const std::string& relative, const std::vector<uint8_t>& bytes) const {
  fs::path p = PathOf(relative);
  if (p.empty()) return false;
  return WriteFileAtomically(p, std::string(bytes.begin(), bytes.end()));
}

bool Files::WriteText(const std::string& relative, const std::string& text) const {
  fs::path p = PathOf(relative);
  if (p.empty()) return false;
  return WriteFileAtomically(p, text);
}

bool Files::Remove(const std::string& relative) const {
  fs::path p = PathOf(relative);
  if (p.empty()) return false;
  std::error_code ec;
  // A missing file sets no error: the result is false, without a warning.
  bool removed = fs::remove(p, ec);
  if (ec) LogWarning("Files: cannot remove " + p.string() + ": " + ec.message());
  return removed && !ec;
}

bool Files::WriteFileAtomically(const fs::path& path, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  fs::create_directories(folder, ec);
  if (ec) {
    LogError("Files: cannot create " + folder.string() + ": " + ec.message());
    return false;
  }
  std::ostringstream name;
  // The process id keeps programs apart and the counter keeps writes within one apart. The same
  // folder means the same file system, which rename needs.
  name << path.filename().string() << TempSuffix() << ::getpid() << "." << counter++;
  fs::path temp = folder / name.str();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    LogError("Files: cannot write " + temp.string() + ": " + std::strerror(error));
    errno = error;
    return false;
  }
  // Synced before the rename, or a crash could leave the final name on incomplete data.
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  // Closing can report a late write error; an earlier error is kept in preference.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    LogError("Files: cannot write " + path.string() + ": " + std::strerror(error));
    errno = error;  // for a caller that tells a full disk from other failures
    return false;
  }
  SyncFolder(folder);
  return true;
}

// Call it only while nobody writes this path: files are matched by name prefix alone, so a
// temporary still in use would go too and its rename would fail.
void Files::RemoveLeftoverTemporaries(const fs::path& path) {
  std::error_code ec;
  fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::string prefix = path.filename().string() + TempSuffix();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0) {
      // Kept apart from `ec`, so one failed removal does not end the loop.
      std::error_code removeError;
      fs::remove(it->path(), removeError);
    }
  }
}

}  // namespace fw
