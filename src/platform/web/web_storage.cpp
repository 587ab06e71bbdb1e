#include "platform/web/web_storage.h"

#include <emscripten.h>

#include <string>

#include "platform/log.h"

namespace {

fw::WebStorage* live = nullptr;

}  // namespace

// The page marks the file system changed on every write, rename or removal (fablewick.js).
// clang-format off
EM_JS(int, fw_storage_dirty, (), { return Module.fwStorageDirty ? 1 : 0; });
// clang-format on

// clang-format off
EM_JS(void, fw_storage_store, (), {
  Module.fwStorageDirty = false;
  FS.syncfs(
      false, function(err) {
        var text = err ? String(err.message || err) : "";
        var bytes = lengthBytesUTF8(text) + 1;
        var ptr = _malloc(bytes);
        stringToUTF8(text, ptr, bytes);
        _fw_storage_stored(err ? 0 : 1, ptr);
        _free(ptr);
      });
});
// clang-format on

extern "C" EMSCRIPTEN_KEEPALIVE void fw_storage_stored(int ok, const char* error) {
  if (live) live->Stored(ok != 0, error);
}

// The page's timer and its hide/leave handlers.
extern "C" EMSCRIPTEN_KEEPALIVE void fw_storage_flush_soon() {
  if (live) live->FlushSoon();
}

namespace fw {

WebStorage::WebStorage() { live = this; }

WebStorage::~WebStorage() {
  if (live == this) live = nullptr;
}

void WebStorage::AfterFlush(std::function<void()> then) {
  bool dirty = fw_storage_dirty() != 0;
  if (!running_) {
    if (!dirty) {
      then();
      return;
    }
    current_.push_back(std::move(then));
    StartStore();
    return;
  }
  // A change made after the running store began is not in it.
  (dirty ? next_ : current_).push_back(std::move(then));
}

void WebStorage::FlushSoon() {
  if (!running_ && fw_storage_dirty()) StartStore();
}

void WebStorage::StartStore() {
  running_ = true;
  fw_storage_store();
}

void WebStorage::Stored(bool ok, const char* error) {
  running_ = false;
  // A file removed while the store ran (a temporary renamed over its target) fails that store;
  // the next one sees the folder as it is now.
  if (!ok && ++failures_ < kTries) {
    StartStore();
    return;
  }
  if (!ok) LogError(std::string("Storage: cannot store the data folder: ") + (error ? error : ""));
  failures_ = 0;
  auto done = std::move(current_);
  current_ = std::move(next_);
  next_.clear();
  // Changes nobody waits for go with the page's next timer tick.
  if (!current_.empty()) StartStore();
  for (auto& then : done) then();
}

}  // namespace fw
