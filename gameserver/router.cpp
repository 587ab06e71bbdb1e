/*
 * Turns a parsed HTTP request into a Response. ParseTarget fills the path and query, Precheck can
 * refuse a request from its head alone, and Route then calls Dispatch, which picks a Game call, a
 * picture, the page settings or the static site. Handlers report failure by throwing, and Route
 * turns each exception into an error answer, so Dispatch must be reached through it. Pictures are
 * answered with a file name, offset and length instead of a body. The helpers at the top cover
 * path matching, conditional requests, byte ranges and dates.
 */
#include "router.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>

#include "content.h"
#include "platform/hex.h"
#include "platform/log.h"
#include "site.h"

namespace fw::gs {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast matters: tolower is undefined for a negative char, which a byte above 0x7f can be.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 401:
      return "Unauthenticated.";
    case 403:
      return "forbidden";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      return "the request body is larger than 1 MB";
    case 414:
      return "the address is too long";
    case 416:
      return "range not satisfiable";
    case 422:
      return "unprocessable request";
    case 417:
      return "only Expect: 100-continue is understood";
    case 429:
      return "too many requests";
    case 431:
      return "the request headers are too large";
    case 501:
      return "only the chunked transfer coding is understood";
    case 503:
      return "busy, try again";
    case 505:
      return "only HTTP/1.1 and HTTP/1.0 are served";
    default:
      // A status without its own text still gets one: 502 gives "internal error", 418 gives
      // "refused".
      return status >= 500 ? "internal error" : "refused";
  }
}

std::string MimeOf(const std::filesystem::path& path) {
  std::string ext = Lower(path.extension().string());
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return kJsonType;
  return "application/octet-stream";
}

// Path matching: "/api/getbooks" with or without the trailing slash.
bool IsExactly(std::string_view path, std::string_view route) {
  // Drops one slash at most, and only when the length fits: "/api/getbooks/" matches,
  // "/api/getbooks//" does not.
  if (path.size() == route.size() + 1 && path.back() == '/') path.remove_suffix(1);
  return path == route;
}

// The rest of the path after `prefix` split into `count` non-empty segments without '/' (the
// last one may hold '/' when `lastTakesRest`, but never a line break).
bool Segments(std::string_view path, std::string_view prefix, std::size_t count, std::vector<std::string>& out,
              bool lastTakesRest = false) {
  // With prefix "/api/resetserie/" and count 3, "/api/resetserie/a/b/c" gives a, b and c. Too few
  // segments, an empty one or anything after the last fails, so a trailing slash is refused here,
  // unlike in IsExactly. On failure `out` may hold some of the segments and must not be used.
  if (path.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = path.substr(prefix.size());
  out.clear();
  for (std::size_t i = 0; i < count; ++i) {
    bool last = i + 1 == count;
    std::size_t end = last && lastTakesRest ? rest.size() : rest.find('/');
    if (end == std::string_view::npos) end = rest.size();
    if (last && end != rest.size()) return false;
    std::string_view part = rest.substr(0, end);
    if (part.empty()) return false;
    if (lastTakesRest && last && part.find_first_of("\r\n") != std::string_view::npos) return false;
    out.emplace_back(part);
    // Steps over the segment and its slash; min keeps the step in bounds when no slash follows.
    rest.remove_prefix(std::min(rest.size(), end + 1));
  }
  return true;
}

// The paths that accept POST. Precheck refuses a POST to any other path, so a new writing route
// must be added both here and in the POST branch of Dispatch.
bool IsWrite(std::string_view path) {
  return IsExactly(path, "/api/savedata/choice") || IsExactly(path, "/api/savedata/payoutfit") ||
         IsExactly(path, "/api/buyoffer") || IsExactly(path, "/api/clientlog");
}

std::string LogPathOf(const std::string& path) {
  // The device id is the account's credential: the log names the route only.
  if (path.rfind("/api/gettoken/", 0) == 0) return "/api/gettoken/<device>";
  return LogEscape(path);
}

// The one byte range of a Range header over a file of `size` bytes: nullopt when the header is
// to be ignored (absent, malformed, several ranges: the whole file is sent); {1, 0} when the range
// cannot be satisfied.
std::optional<std::pair<uint64_t, uint64_t>> SingleRange(std::string_view header, uint64_t size, bool& unsatisfiable) {
  // The flag tells the two empty results apart: set, the caller answers 416; clear, it ignores the
  // header. For a file of 1000 bytes, "bytes=-200" gives {800, 999}, "bytes=500-" gives {500, 999}
  // and "bytes=900-2000" gives {900, 999}. Both ends are inclusive.
  unsatisfiable = false;
  header = Trim(header);
  if (header.substr(0, 6) != "bytes=") return std::nullopt;
  std::string_view spec = Trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return std::nullopt;
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits, uint64_t& out) {
    digits = Trim(digits);
    // Eighteen digits always fit in 64 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 18) return false;
    out = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
  };
  std::string_view first = Trim(spec.substr(0, dash)), last = Trim(spec.substr(dash + 1));
  uint64_t a = 0, b = 0;
  if (first.empty()) {  // the final b bytes
    if (!number(last, b)) return std::nullopt;
    if (b == 0 || size == 0) {
      unsatisfiable = true;
      return std::nullopt;
    }
    // Asking for more final bytes than there are gives the whole file; without the min, size - b
    // would wrap around.
    b = std::min(b, size);
    return std::make_pair(size - b, size - 1);
  }
  if (!number(first, a)) return std::nullopt;
  if (last.empty()) {
    b = size == 0 ? 0 : size - 1;
  } else if (!number(last, b) || b < a) {
    return std::nullopt;
  }
  // Catches the empty file too: with size 0 any start is out of range, so size - 1 below is never
  // computed for it.
  if (a >= size) {
    unsatisfiable = true;
    return std::nullopt;
  }
  return std::make_pair(a, std::min(b, size - 1));
}

// If-None-Match against our tag by the weak comparison: "*", or a listed tag whose opaque part
// is ours, with W/ or without (a proxy may have weakened it).
bool NoneMatch(std::string_view header, std::string_view etag) {
  // The quotes are part of the compared text, so `etag` must come with them. For W/"a", "1000-5"
  // against "1000-5", the first tag differs, the comma is skipped and the second matches. A
  // malformed list returns false, which sends the picture instead of a 304.
  header = Trim(header);
  if (header == "*") return true;
  while (!header.empty()) {
    if (header.substr(0, 2) == "W/") header.remove_prefix(2);
    if (header.empty() || header.front() != '"') return false;
    std::size_t close = header.find('"', 1);
    if (close == std::string_view::npos) return false;
    if (header.substr(0, close + 1) == etag) return true;
    header = Trim(header.substr(close + 1));
    if (header.empty()) break;
    if (header.front() != ',') return false;
    header = Trim(header.substr(1));
  }
  return false;
}

std::string HttpDate(std::time_t when) {
  std::tm tm{};
  // gmtime_r writes into our own tm, whereas gmtime shares one buffer between threads.
  gmtime_r(&when, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// An IMF-fixdate ("Sun, 03 Jan 2027 15:40:00 GMT"); nullopt for anything else.
std::optional<std::time_t> ParseHttpDate(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::tm tm{};
  // strptime stops where the pattern ends, so the check of `end` is what rejects trailing text.
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end != '\0') return std::nullopt;
  // timegm reads the fields as UTC; mktime would shift them by the local time zone.
  return timegm(&tm);
}

}  // namespace

std::string Request::Arg(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

std::string Request::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Decodes once, left to right: "%2F" becomes '/' and "%2541" becomes "%41", not "A". A '%' without
// two hex digits after it is kept as it stands, so decoding never fails.
std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += plusIsSpace && c == '+' ? ' ' : c;
  }
  return out;
}

// Splits before decoding, so "%26" and "%3D" stay inside a key or value. "a=1&&b" adds a with "1"
// and b with an empty value; a pair with an empty key is dropped. Repeated keys are all kept, and
// what `out` already holds stays.
void ParseUrlEncoded(std::string_view text, std::multimap<std::string, std::string>& out) {
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string key = PercentDecode(pair.substr(0, eq), true);
    if (key.empty()) continue;
    out.emplace(std::move(key),
                eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true));
  }
}

// The query is cut off first, so an encoded "%3F" remains part of the path. The path is decoded as
// a whole before routing, so "%2F" separates segments just like '/'. A '+' means a space only in
// the query.
void ParseTarget(std::string_view target, Request& request) {
  std::size_t q = target.find('?');
  request.path = PercentDecode(target.substr(0, q), false);
  request.query.clear();
  if (q != std::string_view::npos) ParseUrlEncoded(target.substr(q + 1), request.query);
}

// Returns nullopt only for a multipart body that cannot be parsed; a field that is merely absent
// gives an empty string. Any content type other than multipart/form-data, even an empty one, is
// read as URL-encoded.
std::optional<std::string> FormField(const std::string& contentType, std::string_view body, const std::string& name) {
  std::string type = Lower(contentType);
  if (type.rfind("multipart/form-data", 0) != 0) {
    std::multimap<std::string, std::string> fields;
    ParseUrlEncoded(body, fields);
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
  }
  std::size_t at = type.find("boundary=");
  if (at == std::string::npos) return std::nullopt;
  // The offset was found in the lower-case copy, which has the same length, but the boundary is
  // taken from the original because its case counts.
  std::string_view boundary = std::string_view(contentType).substr(at + 9);
  boundary = boundary.substr(0, boundary.find(';'));
  boundary = Trim(boundary);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
    boundary = boundary.substr(1, boundary.size() - 2);
  // With an empty boundary every "--" in the body would pass for a delimiter.
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  const std::string dashes = "--" + std::string(boundary);
  const std::string delimiter = "\r\n" + dashes;
  // The first boundary may open the body, so it is looked for without the line break that later
  // ones need. Text before it is skipped.
  std::size_t pos = body.find(dashes);
  if (pos == std::string_view::npos) return std::nullopt;
  pos += dashes.size();
  std::optional<std::string> found;
  for (;;) {
    // Here pos stands just behind a boundary: "--" ends the form, a line break starts another
    // part. The result is returned only at the closing mark, so a body cut short fails even if the
    // field was already found.
    if (body.substr(pos, 2) == "--") return found ? found : std::string();
    if (body.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    std::size_t headersEnd = body.find("\r\n\r\n", pos);
    if (headersEnd == std::string_view::npos) return std::nullopt;
    std::string headers = Lower(body.substr(pos, headersEnd - pos));
    std::size_t contentStart = headersEnd + 4;
    std::size_t contentEnd = body.find(delimiter, contentStart);
    if (contentEnd == std::string_view::npos) return std::nullopt;
    // name="..." of the part's Content-Disposition (names compared as sent, in lower case)
    std::string partName;
    std::size_t disposition = headers.find("content-disposition:");
    if (disposition != std::string::npos) {
      std::size_t n = headers.find("name=\"", disposition);
      std::size_t lineEnd = headers.find("\r\n", disposition);
      // Keeps the match on the disposition line, so a name=" in a later header of the part is not
      // taken.
      if (n != std::string::npos && (lineEnd == std::string::npos || n < lineEnd)) {
        // A preceding character other than ' ' or ';' would make it "filename=".
        bool plain = n == 0 || headers[n - 1] == ' ' || headers[n - 1] == ';';
        std::size_t close = headers.find('"', n + 6);
        if (plain && close != std::string::npos) partName = headers.substr(n + 6, close - n - 6);
      }
    }
    // The first part with the name wins. Its content is copied from the body as sent, since only
    // the headers were put in lower case.
    if (!found && partName == Lower(name)) found = std::string(body.substr(contentStart, contentEnd - contentStart));
    pos = contentEnd + delimiter.size();
  }
}

// Keeps a log entry on one line of printable ASCII: a line break becomes \x0a, and quotes and
// backslashes are escaped as well. The limit counts input bytes, and each may take four characters
// in the result.
std::string LogEscape(std::string_view text, std::size_t maxBytes) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  std::size_t shown = std::min(text.size(), maxBytes);
  out.reserve(shown + 8);
  for (std::size_t i = 0; i < shown; ++i) {
    // Unsigned, so that bytes from 0x80 up give a valid index into kHex.
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (shown < text.size()) out += "...";
  return out;
}

Response ErrorResponse(int status) {
  Response r;
  r.status = status;
  r.body = ErrorBody(status, StatusText(status));
  return r;
}

// The settings are read once here, so a later change to the token limit does not reach this
// limiter. A negative limit counts as 0.
Router::Router(Game& game, std::string contentFolder)
    : game_(game),
      contentFolder_(std::move(contentFolder)),
      site_(std::make_unique<Site>(SiteOptions{game.settings().siteFolder, game.settings().crossOriginIsolation})),
      tokensPerAddress_(std::max(0, game.settings().tokensPerAddressPerMinute),
                        std::max(0, game.settings().tokensPerAddressPerMinute)) {}

// Defaulted here, where site.h makes Site a complete type, as deleting it through a unique_ptr
// requires.
Router::~Router() = default;

// Judges the head alone, so a refusal costs no reading of the body. Nullopt means go on, not
// accepted: Dispatch still checks the route and the real body size.
std::optional<Response> Router::Precheck(const Request& head) const {
  auto refuse = [&head](int status) {
    Response r = ErrorResponse(status);
    r.logPath = LogPathOf(head.path);
    return r;
  };
  bool get = head.method == "GET" || head.method == "HEAD";
  bool post = head.method == "POST";
  if (post ? !IsWrite(head.path) : !get) return refuse(404);
  std::string length = head.Header("content-length");
  if (!length.empty()) {
    // The length and digit tests come before stoull, which would otherwise throw on text or
    // overflow, and no handler here would catch it. They also refuse a sign or a space.
    bool digits = length.size() <= 18 && length.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return refuse(400);
    if (std::stoull(length) > kMaxBody) return refuse(413);
  }
  // A writing call without any token is refused before its body is read.
  if (post && head.Arg("api_token").empty()) return refuse(401);
  return std::nullopt;
}

// False for paths outside /api/ and for the three reads named below; every other API path, known
// or not, gives true.
bool Router::MayWait(const Request& request) {
  const std::string& path = request.path;
  if (path.rfind("/api/", 0) != 0) return false;
  return !(IsExactly(path, "/api/getplayerdata") || IsExactly(path, "/api/getbooks") ||
           path.rfind("/api/getstory/", 0) == 0);
}

// The log path is set before Dispatch runs, so answers made from exceptions carry it too. It is
// copied onto the result last because ErrorResponse and the picture code leave it unset.
Response Router::Route(const Request& request) const {
  Response out;
  out.logPath = LogPathOf(request.path);
  try {
    Response r = Dispatch(request, out);
    r.logPath = out.logPath;
    return r;
  } catch (const ApiError& e) {
    // An ApiError's message goes to the client as it is, so throw one only with text meant for
    // players.
    out.status = e.status();
    out.body = ErrorBody(e.status(), e.what());
    out.headers = e.headers();
  } catch (const StoreUnavailable& e) {
    LogError("database unavailable: " + LogEscape(request.method, 16) + " " + out.logPath + ": " + LogEscape(e.what()));
    out.status = 503;
    out.body = ErrorBody(503, "the database is not answering; try again");
    out.headers = {{"Retry-After", "2"}};
  } catch (const std::exception& e) {
    // The cause goes to the log only; the client gets a fixed text.
    LogError("request failed: " + LogEscape(request.method, 16) + " " + out.logPath + ": " + LogEscape(e.what()));
    out.status = 500;
    out.body = ErrorBody(500, "internal error");
  }
  return out;
}

Response Router::Dispatch(const Request& request, Response& out) const {
  // Copies the Game's answer into `out`, keeping the log path already there. The Game call runs
  // first, so if it throws, `out` is unchanged.
  auto reply = [&out](const Reply& r) {
    out.status = r.status;
    out.body = r.body;
    out.headers = r.headers;
    return out;
  };
  const std::string& path = request.path;
  const std::string token = request.Arg("api_token");
  std::vector<std::string> parts;

  if (request.method == "POST") {
    using Call = Reply (Game::*)(const std::string&, const std::string&);
    if (IsExactly(path, "/api/clientlog")) {
      // Precheck sees only a declared Content-Length, so a body sent without one is measured here.
      if (request.body.size() > kMaxBody) return ErrorResponse(413);
      // The log is the body as sent, or the form field `data` of a form.
      std::string type = Lower(request.Header("content-type"));
      bool form = type.rfind("application/x-www-form-urlencoded", 0) == 0 || type.rfind("multipart/form-data", 0) == 0;
      // A raw body always has a value, so the 400 below can come only from a broken multipart
      // form.
      auto text = form ? FormField(request.Header("content-type"), request.body, "data") : request.body;
      if (!text) return ErrorResponse(400);
      return reply(game_.ClientLog(token, *text));
    }
    const bool choice = IsExactly(path, "/api/savedata/choice");
    // These two calls share a signature and go through one member pointer; SaveChoice also takes
    // `seq` from the query and is called separately.
    Call call = IsExactly(path, "/api/savedata/payoutfit") ? &Game::PayOutfit
                : IsExactly(path, "/api/buyoffer")         ? &Game::BuyOffer
                                                           : nullptr;
    if (!call && !choice) return ErrorResponse(404);
    if (request.body.size() > kMaxBody) return ErrorResponse(413);
    auto data = FormField(request.Header("content-type"), request.body, "data");
    if (!data) return ErrorResponse(400);
    if (choice) return reply(game_.SaveChoice(token, *data, request.Arg("seq")));
    return reply((game_.*call)(token, *data));
  }
  // HEAD follows the GET routes, including those that change a player's data.
  if (request.method != "GET" && request.method != "HEAD") return ErrorResponse(404);

  // The provider is the one query key present of "g" and "f".
  auto provider = [&request] {
    bool g = request.HasArg("g"), f = request.HasArg("f");
    // Equal flags mean both keys or neither, and either case is refused with 422.
    if (g == f) throw ApiError(422, "exactly one of ?g= and ?f= is needed");
    return std::string(g ? "g" : "f");
  };
  if (Segments(path, "/api/gettoken/", 1, parts, true)) {
    // A nonzero wait is the refusal and goes into Retry-After. The key is a hash of the peer, so
    // addresses with equal hashes share one allowance. A request without a known peer is not
    // limited.
    if (!request.peer.empty())
      if (int64_t wait = tokensPerAddress_.Take(static_cast<int64_t>(std::hash<std::string>{}(request.peer))))
        throw ApiError(429, "too many new tokens from this address", {{"Retry-After", std::to_string(wait)}});
    return reply(game_.GetToken(parts[0]));
  }
  if (IsExactly(path, "/api/getplayerdata")) return reply(game_.GetPlayerData(token));
  if (IsExactly(path, "/api/getbooks")) return reply(game_.GetBooks(token));
  if (Segments(path, "/api/startserie/", 1, parts)) return reply(game_.StartSerie(token, parts[0]));
  if (Segments(path, "/api/resetserie/", 3, parts)) return reply(game_.ResetSerie(token, parts[0], parts[1], parts[2]));
  if (Segments(path, "/api/getstory/", 1, parts)) return reply(game_.GetStory(token, parts[0]));
  if (IsExactly(path, "/api/addpoint")) return reply(game_.AddPoint(token, request.Arg("count")));
  if (IsExactly(path, "/api/addcoins")) return reply(game_.AddCoins(token, request.Arg("count")));
  if (IsExactly(path, "/api/setplayerdata")) {
    std::string p = provider();
    return reply(game_.LinkIdentity(token, p, request.Arg(p)));
  }
  if (IsExactly(path, "/api/restoreplayer")) {
    std::string p = provider();
    return reply(game_.RestoreIdentity(token, p, request.Arg(p)));
  }
  if (Segments(path, "/content/", 1, parts, true)) return Picture(request, parts[0]);
  // Unmatched API and content paths stop here, so they get an error body and never reach the
  // static site.
  if (path.rfind("/api/", 0) == 0 || path.rfind("/content/", 0) == 0) return ErrorResponse(404);
  if (path == "/client-settings") return PageSettings(request);
  return site_->Serve(request);
}

Response Router::PageSettings(const Request& request) const {
  // The page's origin is the address it was loaded from (through a proxy too: it passes Host on);
  // publicBase when the Host header is missing or not a plain host[:port].
  std::string host = request.Header("host");
  // Only these characters are let into the URL, so a host with a slash, a space or an '@' falls
  // back to publicBase.
  bool plain = !host.empty() && host.size() <= 255 &&
               host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                   std::string::npos;
  const ServerSettings& s = game_.settings();
  Json page = Json::object();
  page["serverUrl"] = plain ? "https://" + host : game_.publicBase();
  page["acceptLocalStore"] = s.acceptLocalStore;
  page["acceptLocalSignIn"] = s.acceptLocalSignIn;
  if (!s.supportMail.empty()) page["supportMail"] = s.supportMail;
  Response r;
  r.body = page.dump();
  // The answer depends on the Host header and the settings, so a cache must check again before
  // reusing it.
  r.headers = {{"Cache-Control", "no-cache"}};
  return r;
}

Response Router::Picture(const Request& request, const std::string& relative) const {
  namespace fs = std::filesystem;
  Response missing = ErrorResponse(404);
  missing.body = ErrorBody(404, "no such picture");
  std::error_code ec;
  // The root is resolved as well, since the file's canonical path is compared with it below.
  fs::path root = fs::canonical(contentFolder_, ec);
  if (ec || !IsSafeRelativePath(relative)) return missing;
  fs::path file = fs::canonical(root / relative, ec);
  // Symbolic links may not lead out of the content folder either.
  std::string rootText = root.string() + "/";
  // The slash at the end of rootText matters: without it, a file in "/srv/content2" would pass for
  // one inside "/srv/content". A missing file, an outside path and a folder all get the same 404.
  if (ec || file.string().compare(0, rootText.size(), rootText) != 0 || !fs::is_regular_file(file)) return missing;
  auto size = fs::file_size(file, ec);
  if (ec) return missing;
  auto mtime = fs::last_write_time(file, ec).time_since_epoch().count();
  if (ec) return missing;
  char etag[64];
  // Size and modification time in hex, so a change in either gives a new tag; a size of 4096
  // starts it with "1000-. Two 16-digit numbers, the dash, the quotes and the end mark need 36
  // bytes.
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(mtime));
  Response r;
  r.headers = {{"ETag", etag}, {"Cache-Control", "public, max-age=86400"}, {"Accept-Ranges", "bytes"}};
  struct stat st {};
  if (stat(file.c_str(), &st) == 0) r.headers.emplace_back("Last-Modified", HttpDate(st.st_mtime));
  // If-None-Match decides when present; If-Modified-Since only without it.
  const std::string noneMatch = request.Header("if-none-match");
  std::optional<std::time_t> since =
      noneMatch.empty() ? ParseHttpDate(request.Header("if-modified-since")) : std::nullopt;
  if (noneMatch.empty() ? since && st.st_mtime <= *since : NoneMatch(noneMatch, etag)) {
    r.status = 304;
    // A 304 carries the validators but no content, so no type is given and `file` stays unset.
    r.contentType.clear();
    return r;
  }
  r.contentType = MimeOf(file);
  r.file = file.string();
  r.fileLength = size;
  std::string range = request.Header("range");
  // If-Range with another validator: the picture changed, so the whole of it is sent.
  std::string ifRange = request.Header("if-range");
  // The tag must match exactly: a W/ tag or a date in If-Range sends the whole picture.
  if (!range.empty() && (ifRange.empty() || ifRange == etag)) {
    bool unsatisfiable = false;
    auto span = SingleRange(range, size, unsatisfiable);
    if (unsatisfiable) {
      Response refused = ErrorResponse(416);
      // Replaces the picture's headers; the star form tells the client the real size, so it can
      // ask again.
      refused.headers = {{"Content-Range", "bytes */" + std::to_string(size)}};
      return refused;
    }
    if (span) {
      r.status = 206;
      r.fileOffset = span->first;
      // Both ends are inclusive, hence the + 1: {800, 999} is 200 bytes.
      r.fileLength = span->second - span->first + 1;
      r.headers.emplace_back("Content-Range", "bytes " + std::to_string(span->first) + "-" +
                                                  std::to_string(span->second) + "/" + std::to_string(size));
    }
  }
  return r;
}

}  // namespace fw::gs
