#pragma once
// The reader's web app, served at "/" from a folder of built files: the precompressed copy the
// browser takes, long caching for names that carry their content's hash, and the headers the
// page needs to run threads.
#include <string>

#include "router.h"

namespace fw::gs {

struct SiteOptions {
  std::string folder;                // "" or missing: no web app, every address 404
  bool crossOriginIsolation = true;  // COOP same-origin and COEP require-corp on every file
};

// Which encoding of a file to send for an Accept-Encoding header: "br", "gzip" or "" (as is),
// given which precompressed copies exist. q=0 refuses an encoding, "*" stands for the others.
std::string ChooseEncoding(const std::string& acceptEncoding, bool haveBrotli, bool haveGzip);
// True for a name built to change whenever its content does ("app.1a2b3c4d.wasm",
// "app-1a2b3c4d.js": a part of at least 8 hex digits): such a file never changes in place.
bool IsHashedName(const std::string& fileName);
// The Content-Type of a site file by its extension.
std::string SiteMimeType(const std::string& fileName);

class Site {
 public:
  explicit Site(SiteOptions options) : options_(std::move(options)) {}
  // The answer to GET or HEAD of `path` (decoded, starting with '/'): "/" is index.html.
  Response Serve(const Request& request) const;

 private:
  SiteOptions options_;
};

}  // namespace fw::gs
