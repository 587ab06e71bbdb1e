#pragma once
// Reports to the game server that have not been answered yet: step reports, outfit purchases,
// store purchases and currency credits. Each is written here before it is sent and removed once the server answered,
// so neither a network failure nor the end of the program loses the player's progress. They are
// sent one at a time, oldest first.
//
// On disk the list is a journal in the app data folder, one line per change: a report added
// (written and synced to disk) or a report answered (written, not synced: after a crash it is only
// sent again, which the server takes as a repeat by its number). A line cut short by a crash is
// dropped when the journal is opened. Once answered reports outnumber waiting ones, the journal is
// rewritten with only the waiting ones (atomically: temporary file, sync, rename, sync of the
// folder). The writing and syncing happen on a writer thread; the caller only queues the line, and
// a report may be sent once Written says it is on disk.
//
// The list is read once per data folder and then kept in memory, shared by every Outbox on that
// folder while a Files object on it lives, so the server clients of successive screens share it.
// The former format (one JSON file rewritten whole, kFormerFileName) is carried over on first use.
// Without a files service the list is kept in memory for the run.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "wire/records.h"

namespace fw {

class Files;
class OutboxStore;

struct OutboxEntry {
  static constexpr const char* kStep = "choice";
  static constexpr const char* kOutfit = "payoutfit";
  static constexpr const char* kPurchase = "buyoffer";
  static constexpr const char* kPoints = "addpoint";
  static constexpr const char* kCoins = "addcoins";

  // Increasing, to tell entries apart; also the report's number on the server. The count is kept
  // in the journal; a new list starts at 1 and is raised above what the server applied from this
  // installation as soon as a session answer says (RaiseNextId).
  uint64_t id = 0;
  std::string kind;   // one of the kinds above
  std::string data;   // the report record as JSON (step, outfit and purchase reports)
  int32_t step = 0;   // step id, for the log lines
  int32_t count = 0;  // stars or hearts credited
  int32_t sessionId = 0;
  // Variables of a dressing step that go with the next report of the session; sent with this one
  // only when no later report can carry them (ParseJson::CarriesHeldBack).
  std::vector<SessionVariables> heldBack;
  FW_RECORD(OutboxEntry, id, kind, data, step, count, sessionId, heldBack)
};

// The former file: the whole list.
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
  static constexpr const char* kFileName = "outbox.journal";
  static constexpr const char* kFormerFileName = "outbox.json";
  // Reports the server refused for good, with its answer, one JSON object a line (for the log mail).
  static constexpr const char* kRefusedFileName = "outbox_refused.jsonl";

  // `files` may be null: the list then lives in memory, shared by the run.
  explicit Outbox(const Files* files);

  // All waiting reports, oldest first (a copy).
  std::vector<OutboxEntry> Entries() const;
  std::optional<OutboxEntry> Front() const;
  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }
  // Appends and returns the entry's id. Queues the write; does not wait for the disk.
  uint64_t Push(OutboxEntry entry);
  // Removes the entry with this id (normally the front).
  void Remove(uint64_t id);

  // The entry is on disk (synced), so sending it can no longer outrun the list.
  bool Written(uint64_t id) const;
  // Waits until it is, writing what is queued on this thread if the writer has not yet.
  void WaitWritten(uint64_t id) const;
  // Writes everything queued (tests, the end of a run).
  void Flush() const;

  // The next report number is at least `atLeast` (kept in the journal).
  void RaiseNextId(uint64_t atLeast);
  uint64_t NextId() const;
  // True once per run: the first time the journal could not be written for want of space.
  bool TakeNoSpaceNotice() const;

  // Sets a refused report aside with the server's answer (the caller removes it from the line).
  void KeepRefused(const OutboxEntry& entry, long status, const std::string& answer) const;

  // The list of this folder lives in memory only, nothing written: for a folder thrown away at
  // the end of the run whose reports an in-process server takes. Before the first Outbox on it.
  static void KeepInMemory(const Files& files);

  // Forgets the in-memory list used without a files service (tests).
  static void ResetMemory();

 private:
  const Files* files_;
  std::shared_ptr<OutboxStore> store_;
};

}  // namespace fw
