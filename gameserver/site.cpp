/*
 * Turns a request path into a file under the site folder and describes the answer: status, headers
 * and the file to send, whose bytes are not read here. Serve resolves the path, lets
 * ChooseEncoding pick between the file and its ".br" and ".gz" neighbours, then builds an ETag
 * from the chosen file's size and time. IsHashedName decides how long browsers may cache it, and
 * SiteMimeType names its type. File system errors end in a 404, or in the plain file when only a
 * compressed copy fails the folder check.
 */
#include "site.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "content.h"

namespace fw::gs {

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The q value of one Accept-Encoding item ("gzip;q=0.5"): 1 without one, 0 for a malformed one.
double Quality(const std::string& params) {
  std::size_t at = Lower(params).find("q=");
  if (at == std::string::npos) return 1;
  std::string digits = Trimmed(params.substr(at + 2));
  // A valid q starts with 0 or 1, which also keeps strtod away from signs, "inf" and "nan". "1.5"
  // passes here but falls to 0 in the range check below.
  if (digits.empty() || (digits[0] != '0' && digits[0] != '1')) return 0;
  char* end = nullptr;
  double q = std::strtod(digits.c_str(), &end);
  return q >= 0 && q <= 1 ? q : 0;
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::string ChooseEncoding(const std::string& acceptEncoding, bool haveBrotli, bool haveGzip) {
  double br = -1, gzip = -1, any = -1;  // -1: not named
  std::size_t start = 0;
  // An empty header still makes one pass with an empty name, which matches nothing, so the result
  // is "".
  while (start <= acceptEncoding.size()) {
    std::size_t end = acceptEncoding.find(',', start);
    if (end == std::string::npos) end = acceptEncoding.size();
    std::string item = acceptEncoding.substr(start, end - start);
    std::size_t semi = item.find(';');
    std::string name = Lower(Trimmed(item.substr(0, semi)));
    double q = semi == std::string::npos ? 1 : Quality(item.substr(semi + 1));
    if (name == "br") br = q;
    // gzip and x-gzip are the same coding, so the better of their two values counts.
    if (name == "gzip" || name == "x-gzip") gzip = std::max(gzip, q);
    if (name == "*") any = q;
    start = end + 1;
  }
  // "*" fills in only codings that were not named: "br;q=0, *" keeps br at 0 and gives gzip 1.
  if (br < 0) br = any;
  if (gzip < 0) gzip = any;
  if (!haveBrotli) br = 0;
  if (!haveGzip) gzip = 0;
  // Brotli wins a tie: "gzip, br" gives "br", while "gzip, br;q=0.5" gives "gzip".
  if (br > 0 && br >= gzip) return "br";
  if (gzip > 0) return "gzip";
  return "";
}

bool IsHashedName(const std::string& fileName) {
  // Parts between '.', '-' and '_'; the first is the name itself ("deadbeef.js" is not hashed).
  std::size_t start = fileName.find_first_of(".-_");
  while (start != std::string::npos) {
    std::size_t end = fileName.find_first_of(".-_", start + 1);
    std::string part = fileName.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    // The length is tested first, so an extension such as "wasm" or "js" can never count as a
    // hash.
    bool hex = part.size() >= 8;
    for (char c : part) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (hex) return true;
    start = end;
  }
  return false;
}

std::string SiteMimeType(const std::string& fileName) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
  };
  std::string ext = Lower(fs::path(fileName).extension().string());
  for (const auto& [suffix, type] : kTypes)
    if (ext == suffix) return type;
  return "application/octet-stream";
}

Response Site::Serve(const Request& request) const {
  Response missing = ErrorResponse(404);
  std::error_code ec;
  if (options_.folder.empty()) return missing;
  fs::path root = fs::canonical(options_.folder, ec);
  if (ec) return missing;
  std::string relative = request.path == "/" ? "index.html" : request.path.substr(1);
  if (!IsSafeRelativePath(relative)) return missing;
  fs::path file = fs::canonical(root / relative, ec);
  // Symbolic links may not lead out of the site folder.
  const std::string rootText = root.string() + "/";
  // rootText ends in "/", so for the folder "/srv/site" a file in "/srv/site-old" does not pass as
  // being inside.
  if (ec || file.string().compare(0, rootText.size(), rootText) != 0 || !IsFile(file)) return missing;

  Response r;
  std::string encoding =
      ChooseEncoding(request.Header("accept-encoding"), IsFile(file.string() + ".br"), IsFile(file.string() + ".gz"));
  fs::path sent = encoding == "br"   ? fs::path(file.string() + ".br")
                  : encoding.empty() ? file
                                     : fs::path(file.string() + ".gz");
  // The copies must lie in the folder too (a link beside the file could lead out).
  if (!encoding.empty()) {
    fs::path real = fs::canonical(sent, ec);
    if (ec || real.string().compare(0, rootText.size(), rootText) != 0) {
      encoding.clear();
      sent = file;
    }
  }
  // A successful file_size clears ec, so an error left by the copy's check above does not turn the
  // fallback into a 404.
  auto size = fs::file_size(sent, ec);
  if (ec) return missing;
  auto mtime = fs::last_write_time(sent, ec).time_since_epoch().count();
  if (ec) return missing;
  // The longest tag takes 40 characters: two quotes, two numbers of 16 hex digits, a dash and
  // "-gzip". The encoding is part of it so that each form of a file has its own tag.
  char etag[96];
  std::snprintf(etag, sizeof etag, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(mtime), encoding.empty() ? "" : "-", encoding.c_str());

  // "no-cache" lets the browser keep the file but makes it ask again each time, which the ETag can
  // answer with a 304.
  r.headers = {
      {"ETag", etag},
      {"Cache-Control", IsHashedName(file.filename().string()) ? "public, max-age=31536000, immutable" : "no-cache"},
      {"Vary", "Accept-Encoding"},
      {"X-Content-Type-Options", "nosniff"}};
  if (options_.crossOriginIsolation) {
    r.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
    r.headers.emplace_back("Cross-Origin-Embedder-Policy", "require-corp");
  }
  if (!encoding.empty()) r.headers.emplace_back("Content-Encoding", encoding);
  if (request.Header("if-none-match") == etag) {
    r.status = 304;
    r.contentType.clear();
    return r;
  }
  // The type comes from the original name; the ".br" or ".gz" of the copy would give
  // application/octet-stream.
  r.contentType = SiteMimeType(file.filename().string());
  r.file = sent.string();
  r.fileLength = size;
  return r;
}

}  // namespace fw::gs
