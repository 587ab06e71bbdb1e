#pragma once
// Reports to the game server that have not been answered yet: step reports, outfit purchases and
// currency credits. Each is written here before it is sent and removed once the server answered,
// so neither a network failure nor the end of the program loses the player's progress. They are
// sent one at a time, oldest first.
//
// The list is one JSON file in the app data folder, rewritten atomically on every change and read
// afresh by every operation, so the server clients of successive screens (and successive runs)
// share it. Without a files service it is kept in memory for the run.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "wire/records.h"

namespace fw {

class Files;

struct OutboxEntry {
  static constexpr const char* kStep = "choice";
  static constexpr const char* kOutfit = "payoutfit";
  static constexpr const char* kPoints = "addpoint";
  static constexpr const char* kCoins = "addcoins";

  uint64_t id = 0;    // increasing, to tell entries apart
  std::string kind;   // one of the kinds above
  std::string data;   // the report record as JSON (step and outfit reports)
  int32_t step = 0;   // step id, for the log lines
  int32_t count = 0;  // stars or hearts credited
  int32_t sessionId = 0;
  // Variables of a dressing step held back until this report is answered (then they go with the
  // next report).
  std::vector<SessionVariables> heldBack;
  FW_RECORD(OutboxEntry, id, kind, data, step, count, sessionId, heldBack)
};

struct OutboxFile {
  uint64_t nextId = 1;
  std::vector<OutboxEntry> entries;
  FW_RECORD(OutboxFile, nextId, entries)
};

class Outbox {
 public:
  static constexpr const char* kFileName = "outbox.json";

  // `files` may be null: the list then lives in memory, shared by the run.
  explicit Outbox(const Files* files);

  std::vector<OutboxEntry> Entries() const;
  bool Empty() const { return Entries().empty(); }
  // Appends and returns the entry's id.
  uint64_t Push(OutboxEntry entry);
  // Removes the entry with this id (normally the front).
  void Remove(uint64_t id);
  // Inserts right after the entry with this id (at the front when it is gone).
  uint64_t InsertAfter(uint64_t id, OutboxEntry entry);

  // Forgets the in-memory list used without a files service (tests).
  static void ResetMemory();

 private:
  OutboxFile Load() const;
  void Save(const OutboxFile& file) const;
  const Files* files_;
};

}  // namespace fw
