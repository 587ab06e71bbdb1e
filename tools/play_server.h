#pragma once
// The play driver's source that talks to a real game server: the session, the document, the
// player data and every report go through the reader's server client to the server named on
// the command line, over HTTPS with its certificate validated (the system store, or --ca).
#include <memory>
#include <string>

#include "story_play.h"

namespace fw::tool {

struct ServerPlayOptions {
  std::string url;                         // https base address of the game server
  std::string caFile;                      // "" = the system's certificate store
  std::string device = "fablewick-story";  // the device id the account is keyed to
  std::string series;                      // the series id to open
  bool reset = false;                      // replay the series from its first step
  double timeoutSeconds = 30;              // real time one request may take
};

// Throws UsageError for options that cannot work (no series, an address that is not https).
// Reaching the server happens when the player starts; failing that is a UsageError too.
std::unique_ptr<StorySource> ServerSource(const ServerPlayOptions& options);

}  // namespace fw::tool
