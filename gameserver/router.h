#pragma once
// The game's addresses without sockets: the front parses a request off the wire, hands it in here
// and writes the answer out, so every address can be driven (and fuzzed) without a server.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game.h"

namespace fw::gs {
class Site;
}  // namespace fw::gs

namespace fw::gs {

inline constexpr std::size_t kMaxBody = 1024 * 1024;
inline constexpr const char* kJsonType = "application/json; charset=utf-8";

struct Request {
  std::string method;                             // "GET", "HEAD", "POST", ...
  std::string path;                               // decoded: "/api/gettoken/some device"
  std::multimap<std::string, std::string> query;  // decoded arguments of the query string
  std::map<std::string, std::string> headers;     // names in lower case
  std::string body;                               // as received (POST); its form field `data` is read here
  std::string peer;                               // the client's address ("" when not over a socket)

  // The first value of the query argument, "" when absent.
  std::string Arg(const std::string& name) const;
  bool HasArg(const std::string& name) const { return query.count(name) > 0; }
  // The header's value, "" when absent (name in lower case).
  std::string Header(const std::string& name) const;
};

struct Response {
  int status = 200;
  std::string contentType = kJsonType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A picture: bytes [fileOffset, fileOffset + fileLength) of this file are the body (read from the
  // file by the front, never buffered whole).
  std::string file;
  uint64_t fileOffset = 0;
  uint64_t fileLength = 0;
  // The path as the access log names it: escaped to one printable line, and the route's pattern
  // where the path itself is a credential (the device id of gettoken).
  std::string logPath;
};

// Splits a request target ("/a%20b/c?x=1&y") into the decoded path and query arguments.
void ParseTarget(std::string_view target, Request& request);
// %XX decoding; with plusIsSpace ('+' in query strings and forms) '+' becomes ' '.
std::string PercentDecode(std::string_view text, bool plusIsSpace);
// key=value&... decoded into `out` (the format of query strings and url-encoded forms).
void ParseUrlEncoded(std::string_view text, std::multimap<std::string, std::string>& out);
// The named field of a form body: multipart/form-data when the content type says so, else
// url-encoded. Empty when absent; nullopt when a multipart body is malformed.
std::optional<std::string> FormField(const std::string& contentType, std::string_view body, const std::string& name);
// Text for the log: at most maxBytes, control bytes, quotes, backslashes and non-ASCII as \xNN.
std::string LogEscape(std::string_view text, std::size_t maxBytes = 300);
// JSON error answer with the fitting text for the status (413 names the 1 MB limit).
Response ErrorResponse(int status);

class Router {
 public:
  Router(Game& game, std::string contentFolder);
  ~Router();

  // Once the request line and headers are in, before any body is read: the answer that refuses
  // the request right away (unknown address, a declared body over the limit, a writing call
  // without a token), or nullopt when the body may be read and Route called.
  std::optional<Response> Precheck(const Request& head) const;
  // The whole answer to a complete request. Never throws.
  Response Route(const Request& request) const;
  // True for the calls that change something and so wait for a commit shared with other writes
  // (the front runs them off its I/O threads); reads and pictures answer at once.
  static bool MayWait(const Request& request);

 private:
  Response Dispatch(const Request& request, Response& out) const;
  Response Picture(const Request& request, const std::string& relative) const;
  // The web app's settings: where the page's own server is and what it accepts; no key.
  Response PageSettings(const Request& request) const;

  Game& game_;
  std::string contentFolder_;
  std::unique_ptr<const Site> site_;  // the web app at "/"
  // gettoken calls per client address (settings.tokensPerAddressPerMinute); each may make an
  // account, so this also bounds how fast one address grows the account table.
  mutable WriteLimiter tokensPerAddress_;  // keyed by a hash of the address
};

}  // namespace fw::gs
