// The web app's files as the router hands them out: types, the precompressed copy, caching, and
// nothing from outside the site folder.
#include "site.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/tls_fixture.h"

namespace fw::gs {
namespace {

namespace fs = std::filesystem;

// Scans in order and compares the name exactly, case included; the first match wins. A missing
// header comes back as an empty string, so the tests below assert that a header is absent by
// expecting "".
std::string HeaderOf(const Response& r, const std::string& name) {
  for (const auto& [key, value] : r.headers)
    if (key == name) return value;
  return "";
}

// Parent folders are made on demand, so the fixture may write its files in any order. The stream
// is a temporary that closes at the end of its statement, so the sizes read later are final.
// Binary mode keeps the bytes as given on every platform.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A built site: hashed code with both copies, hashed script with gzip only, the shell's fixed
// names, and a secret beside the folder.
class SiteFolder : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so this tree is written afresh each time
  // and a test may change it without affecting the others.
  SiteFolder() {
    Write(root / "site/index.html", "<html>index</html>");
    Write(root / "site/index.html.gz", "gz-index");
    Write(root / "site/fablewick.0123abcd.wasm", "wasm");
    Write(root / "site/fablewick.0123abcd.wasm.br", "br-wasm");
    Write(root / "site/fablewick.0123abcd.wasm.gz", "gz-wasm");
    Write(root / "site/fablewick-89ef4567ab.js", "js");
    Write(root / "site/fablewick-89ef4567ab.js.gz", "gz-js");
    Write(root / "site/fonts.deadbeef.data", "fonts");
    Write(root / "site/manifest.webmanifest", "{}");
    Write(root / "site/sw.js", "sw");
    Write(root / "site/icons/icon-192.png", "png");
    // It exists for real, one level above the site folder, so a 404 for a path leading here can't
    // be explained by a missing file.
    Write(root / "secret.key", "PRIVATE KEY");
    Write(root / "site/plain.js", "plain");
    fs::create_symlink(root / "secret.key", root / "site/leak.js");
    // The file itself is an ordinary one and just its br copy is a link leading out, unlike
    // leak.js, where the requested name is the link.
    fs::create_symlink(root / "secret.key", root / "site/plain.js.br");
    // A folder with no index.html, for the request that ends in a slash.
    fs::create_directories(root / "site/empty");
  }

  // An empty acceptEncoding leaves the header out altogether instead of sending it blank. The
  // header key is written in lower case, as in the requests built by hand below.
  Response Get(const std::string& target, const std::string& acceptEncoding = "", bool isolate = true) const {
    Request request;
    request.method = "GET";
    ParseTarget(target, request);
    if (!acceptEncoding.empty()) request.headers["accept-encoding"] = acceptEncoding;
    // A new Site is built for each call, so two calls to Get share the files on disk but no Site
    // object.
    return Site({(root / "site").string(), isolate}).Serve(request);
  }

  // Compares by last path component, since the temporary folder's path differs between runs. An
  // answer without a file gives an empty name.
  static std::string Name(const Response& r) { return r.file.empty() ? "" : fs::path(r.file).filename().string(); }

  test::TempDir dir;
  // Members are initialised in declaration order, so this must stay below dir, whose path it
  // reads.
  fs::path root = dir.path();
};

TEST_F(SiteFolder, EachFileGoesOutWithItsTypeAndCaching) {
  // 31536000 seconds is 365 days of 86400 seconds. The cases expect it for names that carry a
  // hash; fixed names get no-cache, including icon-192.png, whose number is no hash.
  const std::string immutable = "public, max-age=31536000, immutable";
  struct Case {
    const char* target;
    const char* type;
    std::string cache;
    const char* file;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "no-cache", "index.html"},
      {"/index.html", "text/html; charset=utf-8", "no-cache", "index.html"},
      {"/fablewick.0123abcd.wasm", "application/wasm", immutable, "fablewick.0123abcd.wasm"},
      {"/fablewick-89ef4567ab.js", "text/javascript; charset=utf-8", immutable, "fablewick-89ef4567ab.js"},
      {"/fonts.deadbeef.data", "application/octet-stream", immutable, "fonts.deadbeef.data"},
      {"/manifest.webmanifest", "application/manifest+json", "no-cache", "manifest.webmanifest"},
      {"/sw.js", "text/javascript; charset=utf-8", "no-cache", "sw.js"},
      {"/icons/icon-192.png?v=2", "image/png", "no-cache", "icon-192.png"},
  };
  for (const auto& c : cases) {
    Response r = Get(c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.contentType, c.type) << c.target;
    EXPECT_EQ(HeaderOf(r, "Cache-Control"), c.cache) << c.target;
    EXPECT_EQ(Name(r), c.file) << c.target;
    EXPECT_EQ(r.fileLength, fs::file_size(r.file)) << c.target;
    // Expected even for files with no compressed copy, such as the manifest, and although these
    // requests send no Accept-Encoding.
    EXPECT_EQ(HeaderOf(r, "Vary"), "Accept-Encoding") << c.target;
    EXPECT_EQ(HeaderOf(r, "X-Content-Type-Options"), "nosniff") << c.target;
  }
}

TEST_F(SiteFolder, ThePrecompressedCopyFollowsAcceptEncoding) {
  struct Case {
    const char* target;
    const char* accept;
    const char* encoding;  // Content-Encoding, "" for none
    const char* file;
  } cases[] = {
      {"/fablewick.0123abcd.wasm", "gzip, deflate, br, zstd", "br", "fablewick.0123abcd.wasm.br"},
      {"/fablewick.0123abcd.wasm", "gzip", "gzip", "fablewick.0123abcd.wasm.gz"},
      {"/fablewick.0123abcd.wasm", "br;q=0.5, gzip;q=0.8", "gzip", "fablewick.0123abcd.wasm.gz"},
      {"/fablewick.0123abcd.wasm", "br;q=0, gzip;q=0", "", "fablewick.0123abcd.wasm"},
      {"/fablewick.0123abcd.wasm", "*", "br", "fablewick.0123abcd.wasm.br"},
      {"/fablewick.0123abcd.wasm", "*;q=0", "", "fablewick.0123abcd.wasm"},
      {"/fablewick.0123abcd.wasm", "identity", "", "fablewick.0123abcd.wasm"},
      {"/fablewick.0123abcd.wasm", "", "", "fablewick.0123abcd.wasm"},
      {"/fablewick.0123abcd.wasm", "BR", "br", "fablewick.0123abcd.wasm.br"},
      {"/fablewick-89ef4567ab.js", "br, gzip", "gzip", "fablewick-89ef4567ab.js.gz"},
      {"/fablewick-89ef4567ab.js", "br", "", "fablewick-89ef4567ab.js"},
      {"/", "gzip", "gzip", "index.html.gz"},
      {"/manifest.webmanifest", "br, gzip", "", "manifest.webmanifest"},
      // A copy that leads out of the folder is not taken; the file itself is.
      {"/plain.js", "br", "", "plain.js"},
  };
  for (const auto& c : cases) {
    Response r = Get(c.target, c.accept);
    EXPECT_EQ(r.status, 200) << c.target << " " << c.accept;
    EXPECT_EQ(HeaderOf(r, "Content-Encoding"), c.encoding) << c.target << " " << c.accept;
    EXPECT_EQ(Name(r), c.file) << c.target << " " << c.accept;
    // The length must be that of the copy sent: "br-wasm" is 7 bytes, while the plain "wasm" is 4.
    EXPECT_EQ(r.fileLength, fs::file_size(r.file)) << c.target << " " << c.accept;
    // The type is the file's, whichever copy carries it.
    if (std::string(c.target).find(".wasm") != std::string::npos) {
      EXPECT_EQ(r.contentType, "application/wasm") << c.accept;
    }
  }
}

TEST_F(SiteFolder, ARevalidationMatchesOnlyTheCopyItWasMadeFor) {
  Response br = Get("/fablewick.0123abcd.wasm", "br");
  Response gz = Get("/fablewick.0123abcd.wasm", "gzip");
  // Stops the test here, because an empty tag could still differ from the gzip one and would make
  // the revalidation below meaningless.
  ASSERT_FALSE(HeaderOf(br, "ETag").empty());
  EXPECT_NE(HeaderOf(br, "ETag"), HeaderOf(gz, "ETag"));
  Request again;
  again.method = "GET";
  again.path = "/fablewick.0123abcd.wasm";
  again.headers = {{"accept-encoding", "br"}, {"if-none-match", HeaderOf(br, "ETag")}};
  // The tag came from a different Site object inside Get, so the 304 below also shows that a tag
  // holds across instances serving the same files.
  Site site({(root / "site").string(), true});
  Response same = site.Serve(again);
  EXPECT_EQ(same.status, 304);
  EXPECT_TRUE(same.file.empty());
  EXPECT_EQ(HeaderOf(same, "Vary"), "Accept-Encoding");
  // If-None-Match still carries the br tag; just the accepted coding changes.
  again.headers["accept-encoding"] = "gzip";
  EXPECT_EQ(site.Serve(again).status, 200) << "the br copy's tag does not stand for the gzip copy";
}

TEST_F(SiteFolder, NothingOutsideTheFolderIsServed) {
  // Covers plain and percent-encoded dot segments in both letter cases, a doubled slash, a link
  // leading out, folders, a missing file, an encoded NUL and backslashes. "/./index.html" is
  // refused although the file it would resolve to exists.
  const char* refused[] = {"/../secret.key",
                           "/%2e%2e/secret.key",
                           "/icons/../../secret.key",
                           "/icons/%2E%2E/%2E%2E/secret.key",
                           "//etc/passwd",
                           "/./index.html",
                           "/leak.js",
                           "/icons",
                           "/empty/",
                           "/none.js",
                           "/index.html%00.js",
                           "/icons\\..\\..\\secret.key"};
  for (const char* target : refused) {
    // Asking for both codings makes the refusals hold for requests that could take a compressed
    // copy too.
    Response r = Get(target, "br, gzip");
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_TRUE(r.file.empty()) << target << " -> " << r.file;
  }
  // Without a site folder every address is unknown.
  Request request;
  request.method = "GET";
  request.path = "/";
  EXPECT_EQ(Site({"", true}).Serve(request).status, 404);
  // A configured folder that doesn't exist must give a plain 404 as well, not an exception from
  // the constructor or from Serve.
  EXPECT_EQ(Site({(root / "missing").string(), true}).Serve(request).status, 404);
}

// Browsers isolate a page when it has both headers, so they are switched together. The script and
// sw.js are checked along with the page, since the setting applies to them too.
TEST_F(SiteFolder, CrossOriginIsolationFollowsTheSetting) {
  for (bool isolate : {true, false}) {
    for (const char* target : {"/", "/fablewick-89ef4567ab.js", "/sw.js"}) {
      Response r = Get(target, "", isolate);
      EXPECT_EQ(HeaderOf(r, "Cross-Origin-Opener-Policy"), isolate ? "same-origin" : "") << target;
      EXPECT_EQ(HeaderOf(r, "Cross-Origin-Embedder-Policy"), isolate ? "require-corp" : "") << target;
    }
  }
}

// The cases put the limit at eight hex digits after a dot, dash or underscore: 0123abcd passes,
// 0123abc is one short and 0123abcg has a non-hex letter. Longer runs and capitals pass, and more
// parts may follow the hash. In deadbeef.js the digits open the name with no separator before
// them, so it doesn't count.
TEST(SiteNames, HashedNamesAreTheOnesThatNeverChangeInPlace) {
  struct Case {
    const char* name;
    bool hashed;
  } cases[] = {
      {"fablewick.0123abcd.wasm", true},
      {"fablewick-0123abcdef.js", true},
      {"app_DEADBEEF.data", true},
      {"a.0123abcd.b.js", true},
      {"index.html", false},
      {"sw.js", false},
      {"manifest.webmanifest", false},
      {"deadbeef.js", false},
      {"fablewick.0123abc.js", false},
      {"fablewick.0123abcg.js", false},
      {"icon-192.png", false},
      {"fablewick.js", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHashedName(c.name), c.hashed) << c.name;
}

}  // namespace
}  // namespace fw::gs
