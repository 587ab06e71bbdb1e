#pragma once
// Plays a series headless on the manual clock with the real reader (step player, dialogue layer,
// variable store, stage and server client) and writes a transcript, one event a line:
//
//   title TEXT | author TEXT | hero TITLE: TEXT | gg NAME: TEXT
//   choices ID=TEXT | ID=TEXT (COST) ...      notice TEXT | print TEXT
//   background ID | figure HERO_ID EMOTION | item ID | dressing HERO_NAME VARID:VALUE:COST ...
//   name-entry HINT | report JSON | no-money | end | waiting
//
// Where the session, the document, the player data and the reports come from is a StorySource:
// the offline source answers the server client's requests from local files in process; another
// source may send them to a real game server.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/http.h"

namespace fw {
class Runtime;
}

namespace fw::tool {

struct PlayOptions {
  std::string documentPath;
  std::string sessionPath;  // a StartSerie record; "" for a new session at the first step
  int32_t coins = 0;
};

class StorySource {
 public:
  virtual ~StorySource() = default;
  // The transport the server client uses; the player records the reports sent through it.
  virtual Http& Transport() = 0;
  // The server base address the server client is configured with.
  virtual std::string BaseUrl() const = 0;
  // The series to open (StorageData.SeriaId).
  virtual std::string SeriaId() const = 0;
  // Whether the series is to be reset on the server before it is played.
  virtual bool Reset() const { return false; }
  // Called once the runtime exists, before the reader screen is built.
  virtual void Prepare(Runtime&) {}
};

// Answers from DOC.json (and SESSION.json, --coins) without a network.
std::unique_ptr<StorySource> OfflineSource(const PlayOptions& options);  // throws UsageError

class StoryPlayer {
 public:
  explicit StoryPlayer(std::unique_ptr<StorySource> source);
  ~StoryPlayer();

  // Plays: starts the reader, then runs the actions line by line. Returns the exit status
  // (0; 2 after a bad action, with the message on standard error).
  int Run(std::istream& actions, std::ostream& transcript);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw::tool
