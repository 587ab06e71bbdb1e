#include "server/outbox.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/log.h"

namespace fw {

namespace {

OutboxFile& Memory() {
  static OutboxFile memory;
  return memory;
}

}  // namespace

Outbox::Outbox(const Files* files) : files_(files) {}

void Outbox::ResetMemory() { Memory() = OutboxFile{}; }

namespace {

uint64_t FirstId() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
}

}  // namespace

void Outbox::KeepRefused(const OutboxEntry& entry, long status, const std::string& answer) const {
  RefusedReport kept{entry, static_cast<int32_t>(status), answer};
  if (!files_) return;
  std::ofstream out(files_->PathOf(kRefusedFileName), std::ios::app);
  out << ToJsonText(kept) << '\n';
  if (!out) LogError("-------Outbox: a refused report could not be kept");
}

OutboxFile Outbox::Load() const {
  if (!files_) return Memory();
  auto text = files_->ReadText(kFileName);
  if (!text || text->empty()) return {};
  auto json = ParseJsonText(*text);
  if (!json) {
    // Kept aside for a person to look at instead of being overwritten by the next report.
    std::error_code ec;
    auto path = files_->PathOf(kFileName);
    std::filesystem::rename(path, path.string() + ".unreadable", ec);
    LogError("-------Outbox: unreadable, moved aside: " + path.string());
    return {};
  }
  OutboxFile file;
  FromJson(*json, file);
  return file;
}

void Outbox::Save(const OutboxFile& file) const {
  if (!files_) {
    Memory() = file;
    return;
  }
  if (!files_->WriteText(kFileName, ToJsonText(file))) LogError("-------Outbox: could not be saved");
}

std::vector<OutboxEntry> Outbox::Entries() const { return Load().entries; }

uint64_t Outbox::Push(OutboxEntry entry) {
  OutboxFile file = Load();
  if (file.nextId == 0) file.nextId = FirstId();
  entry.id = file.nextId++;
  file.entries.push_back(std::move(entry));
  Save(file);
  return file.nextId - 1;
}

void Outbox::Remove(uint64_t id) {
  OutboxFile file = Load();
  std::erase_if(file.entries, [id](const OutboxEntry& e) { return e.id == id; });
  Save(file);
}

}  // namespace fw
