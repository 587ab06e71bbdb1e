#pragma once
// Files in the application's private data folder (XDG: $XDG_DATA_HOME/fablewick, else
// ~/.local/share/fablewick; the "dataFolder" setting moves it).
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fw {

class Settings;

class Files {
 public:
  explicit Files(std::filesystem::path dataFolder);
  // The default folder from the environment (XDG_DATA_HOME, HOME).
  static std::filesystem::path DefaultDataFolder();
  // The "dataFolder" setting when set, else the default.
  static std::filesystem::path DataFolderFor(const Settings& settings);

  const std::filesystem::path& DataFolder() const { return root_; }
  // Path of a file under the data folder; `relative` may not leave it ("..", absolute) -> empty path.
  std::filesystem::path PathOf(const std::string& relative) const;

  bool Exists(const std::string& relative) const;
  std::optional<std::vector<uint8_t>> ReadBytes(const std::string& relative) const;
  std::optional<std::string> ReadText(const std::string& relative) const;
  // Writes atomically (temporary file, flush, rename), creating folders; false on failure (logged).
  bool WriteBytes(const std::string& relative, const std::vector<uint8_t>& bytes) const;
  bool WriteText(const std::string& relative, const std::string& text) const;
  bool Remove(const std::string& relative) const;

  // Atomic write of any path (used by the preference store too): a temporary file beside it,
  // written, flushed to disk (fsync) and renamed over it. A crash leaves the old file or the new
  // one, never a mix; at worst a temporary named `<name>.tmp.*` stays behind.
  static bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes);
  // Deletes temporaries of `path` left by writes that were cut short.
  static void RemoveLeftoverTemporaries(const std::filesystem::path& path);
  static const char* TempSuffix() { return ".tmp."; }
  // All of `size` bytes to a descriptor (short writes and interrupts retried); false on an error.
  static bool WriteAll(int fd, const char* data, std::size_t size);
  // Puts a folder's entries on disk (after a rename or a new file in it).
  static void SyncFolder(const std::filesystem::path& folder);
  // Puts what was written to an open file on disk; false (errno set) when the disk refused it.
  static bool SyncData(int fd);

  // Takes the data folder for this program alone: an advisory lock on a file in it, held until
  // the descriptor is closed (or the program ends). -1 when another program holds it (errno
  // EWOULDBLOCK) or the lock file cannot be made.
  static constexpr const char* kLockFileName = "reader.lock";
  static int LockFolder(const std::filesystem::path& folder);

  // State that another part keeps per data folder for as long as this object lives (the outbox's
  // journal and its writer): made by `make` on the first call with `key`, the same one after.
  std::shared_ptr<void> Kept(const std::string& key, const std::function<std::shared_ptr<void>()>& make) const;

 private:
  bool LinkLeadsOut(const std::filesystem::path& rel, const std::filesystem::path& full) const;

  std::filesystem::path root_;
  std::filesystem::path canonicalRoot_;  // resolved once; empty if it could not be
  mutable std::mutex keptLock_;
  mutable std::vector<std::pair<std::string, std::shared_ptr<void>>> kept_;
};

}  // namespace fw
