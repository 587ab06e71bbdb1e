// The picture cache against a real HTTPS server on loopback, with a throwaway CA.
#include <gtest/gtest.h>

#include <atomic>

#include "assets/preload_records.h"
#include "assets_fixture.h"
#include "platform/http_curl.h"

namespace fw::test {
namespace {

TEST(HttpsCache, PictureCrossesTheNetworkOncePerInstallation) {
  TempDir dir;
  TlsFiles tls = MakeTestCertificates(dir.path());
  TlsServer server(tls);
  // Atomic because the server answers on its own thread while the test reads the count.
  std::atomic<int> hits{0};
  const std::vector<uint8_t> png = PngOf(6, 4, 0xff8800ff);
  server.http().Get("/pictures/hero.png", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(std::string(png.begin(), png.end()), "image/png");
  });
  server.Start();
  const std::string url = server.BaseUrl() + "/pictures/hero.png";
  const std::string data = dir.path() + "/data";

  // The second run has a new client and a new screen but the same data folder, so the picture can
  // only come from the file that the first run stored. The count therefore has to be 1 after both
  // runs.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // The server's certificate comes from the throwaway CA, so the client must be given that CA or
    // the connection is refused.
    CurlHttp http(CurlHttpOptions{.caFile = tls.caCert, .pollWait = 0.05});
    ReaderWorld w(data, http);
    http.Attach(w.rt);
    Element& e = w.stage->itemHolder->AddChild("Item");
    auto& item = e.AddComponent<ItemPrefab>();
    w.worker->TextureDownloader(url, "4", &e, "Hero");
    ASSERT_TRUE(w.rt.RunUntil([&] { return item.texture != nullptr; }, 30));
    EXPECT_EQ(item.texture->width, 6);
    EXPECT_FALSE(w.loading->ErrorPanelOpen());
    EXPECT_EQ(hits.load(), 1);
  }
}

TEST(HttpsCache, UntrustedServerOpensTheErrorPanel) {
  TempDir dir;
  TlsFiles tls = MakeTestCertificates(dir.path());
  TempDir other;
  // A second, separate CA. The client below trusts this one only, so the certificate that the
  // server presents does not verify.
  TlsFiles stranger = MakeTestCertificates(other.path());
  TlsServer server(tls);
  server.http().Get("/p.png",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "image/png"); });
  server.Start();
  CurlHttp http(CurlHttpOptions{.caFile = stranger.caCert, .pollWait = 0.05});
  ReaderWorld w(dir.path() + "/data", http);
  http.Attach(w.rt);
  w.worker->DownloadLocal(server.BaseUrl() + "/p.png", "1", "Background");
  ASSERT_TRUE(w.rt.RunUntil([&] { return w.loading->ErrorPanelOpen(); }, 30));
  // A failed download must give its task slot back and leave no file, or a later start would take
  // that file for the stored picture.
  EXPECT_EQ(AssyncDownload::CountTasks(), 0);
  EXPECT_FALSE(w.files.Exists("5/Background/1.png"));
}

}  // namespace
}  // namespace fw::test
