#pragma once
// Plays a series headless on the manual clock with the real reader (step player, dialogue layer,
// variable store, stage and server client) and writes a transcript, one event a line:
//
//   title TEXT | author TEXT | hero TITLE: TEXT | gg NAME: TEXT
//   choices ID=TEXT | ID=TEXT (COST) ...      notice TEXT | print TEXT
//   background ID | figure HERO_ID EMOTION | item ID | dressing HERO_NAME VARID:VALUE:COST ...
//   name-entry HINT | report JSON | report-repeat JSON | no-money | end | waiting
//
// Where the session, the document, the player data and the reports come from is a StorySource:
// the offline source answers the server client's requests from local files in process; another
// source may send them to a real game server.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "wire/list_story.h"
#include "wire/records.h"

namespace fw {
class Runtime;
class StoryTale;
class ParseJson;
}  // namespace fw

namespace fw::tool {

struct PlayOptions {
  std::string documentPath;
  std::string sessionPath;  // a StartSerie record; "" for a new session at the first step
  std::string carryPath;    // a new session starts with what this file says was reached before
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
  // The device token to start with ("" lets the server client obtain one).
  virtual std::string Token() const { return {}; }
  // Called once the runtime exists, before the reader screen is built.
  virtual void Prepare(Runtime&) {}
  // Called with the reader's server client once the reader screen is built.
  virtual void Attach(ParseJson&) {}
  // Whether unsent reports must outlive the run (a real server may still be away at its end); an
  // in-process server takes every one, so its reports need no disk.
  virtual bool ReportsOutliveTheRun() const { return true; }
};

// Answers from DOC.json (and SESSION.json, --coins) without a network.
std::unique_ptr<StorySource> OfflineSource(const PlayOptions& options);  // throws UsageError
// The same from a document text and a session; `coinsFree` waives every price.
std::unique_ptr<StorySource> OfflineSource(std::string document, StartSerie session, int32_t coins,
                                           bool coinsFree = false);
// A new session for a document: every variable with its default, at the first step.
StartSerie NewSession(const ListStory& document);

class StoryPlayer {
 public:
  explicit StoryPlayer(std::unique_ptr<StorySource> source);
  ~StoryPlayer();

  // Plays: starts the reader, then runs the actions line by line, then (drainSeconds >= 0) waits
  // up to that long for the unsent reports. Returns the exit status (0; 1 when reports are left
  // unsent, kept in the data folder; 2 after a bad action), with the message on standard error.
  int Run(std::istream& actions, std::ostream& transcript, double drainSeconds = -1);
  // Runs until every report is sent or `seconds` of real time have passed; returns how many are
  // left.
  std::size_t Drain(std::ostream& transcript, double seconds);

  // The same in steps, for tests and other drivers. Start builds the reader and runs it until it
  // waits for the player; Act runs one action line (throws UsageError for a bad one).
  void Start(std::ostream& transcript);
  void Act(const std::string& action, std::ostream& transcript);
  bool Ended() const;
  // Whether a menu of answers is shown, so that only "choose N" can be taken.
  bool AnswersShown() const;
  // Runs frames until the reader waits for the player and no timed wait is pending (at most
  // `maxSeconds` of story time), writing the events seen.
  void Settle(std::ostream& transcript, double maxSeconds = 60);
  Runtime& runtime();
  StoryTale& storyTale();
  // The answers chosen, each with the number of steps played when it was chosen (its own play is
  // the next one unless the player could not pay for it and chose again).
  std::vector<std::pair<uint64_t, int32_t>> ChosenAnswers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw::tool
