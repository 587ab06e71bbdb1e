#pragma once
// Reports to the game server that have not been answered yet: step reports, outfit purchases,
// store purchases and currency credits. Each is written here before it is sent and removed once the server answered,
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
  static constexpr const char* kPurchase = "buyoffer";
  static constexpr const char* kPoints = "addpoint";
  static constexpr const char* kCoins = "addcoins";

  // Increasing, to tell entries apart; also the report's number on the server, so a new list
  // starts from the clock (microseconds), above the numbers of any list it replaces.
  uint64_t id = 0;
  std::string kind;   // one of the kinds above
  std::string data;   // the report record as JSON (step, outfit and purchase reports)
  int32_t step = 0;   // step id, for the log lines
  int32_t count = 0;  // stars or hearts credited
  int32_t sessionId = 0;
  // Variables of a dressing step held back until this report is answered (then they go with the
  // next report).
  std::vector<SessionVariables> heldBack;
  FW_RECORD(OutboxEntry, id, kind, data, step, count, sessionId, heldBack)
};

struct OutboxFile {
  uint64_t nextId = 0;  // 0: not started
  std::vector<OutboxEntry> entries;
  FW_RECORD(OutboxFile, nextId, entries)
};

struct RefusedReport {
  OutboxEntry report;
  int32_t status = 0;
  std::string answer;
  FW_RECORD(RefusedReport, report, status, answer)
};

class Outbox {
 public:
  static constexpr const char* kFileName = "outbox.json";
  // Reports the server refused for good, with its answer, one JSON object a line (for the log mail).
  static constexpr const char* kRefusedFileName = "outbox_refused.jsonl";

  // `files` may be null: the list then lives in memory, shared by the run.
  explicit Outbox(const Files* files);

  std::vector<OutboxEntry> Entries() const;
  bool Empty() const { return Entries().empty(); }
  // Appends and returns the entry's id.
  uint64_t Push(OutboxEntry entry);
  // Removes the entry with this id (normally the front).
  void Remove(uint64_t id);

  // Sets a refused report aside with the server's answer (the caller removes it from the line).
  void KeepRefused(const OutboxEntry& entry, long status, const std::string& answer) const;

  // Forgets the in-memory list used without a files service (tests).
  static void ResetMemory();

 private:
  OutboxFile Load() const;
  void Save(const OutboxFile& file) const;
  const Files* files_;
};

}  // namespace fw
