#include "server/outbox.h"

#include <algorithm>
#include <filesystem>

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

uint64_t Outbox::InsertAfter(uint64_t id, OutboxEntry entry) {
  OutboxFile file = Load();
  entry.id = file.nextId++;
  auto it = std::find_if(file.entries.begin(), file.entries.end(), [id](const OutboxEntry& e) { return e.id == id; });
  file.entries.insert(it == file.entries.end() ? file.entries.begin() : std::next(it), std::move(entry));
  Save(file);
  return file.nextId - 1;
}

}  // namespace fw
