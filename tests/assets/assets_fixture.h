/*
 * Builds one reader screen whose downloads a test can control. A test hands ReaderWorld a
 * transport; ReaderWorld points a Runtime's services at it and at its own codec, picture worker,
 * files and device, then loads screen 1 and runs one frame, so client, stage, loading and worker
 * are set once the constructor returns. With HeldHttp a request stays open until the test
 * completes it, usually with a Body around PngOf bytes, and the test then runs frames to let the
 * picture reach the screen.
 */
#pragma once
// A reader screen for the picture cache's tests: the manual clock, a transport whose transfers
// finish when the test says so, the real picture codec and picture worker, a data folder, the stage, the loading
// overlay and the preloaders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/assync_download.h"
#include "assets/loading_helper.h"
#include "assets/loading_layout.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/image_codec.h"
#include "platform/picture_worker.h"
#include "platform/runtime.h"
#include "screens/reader_parts.h"
#include "server/parse_json.h"
#include "stage/narrative.h"
#include "stage/stage_layout.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "support/test_device.h"
#include "support/tls_fixture.h"

namespace fw::test {

struct QuietDevice : TestDevice {
  QuietDevice() : TestDevice("device-7") {}
};

// Transfers stay in flight until Finish; every request is recorded.
class HeldHttp : public Http {
 public:
  // The state is shared with the Async that Send returned, so completing it here answers the
  // caller.
  struct Transfer {
    HttpRequest request;
    std::shared_ptr<AsyncState<HttpResponse>> state;
  };
  // Answered entries stay in the list, so its size is the number of requests sent so far, not of
  // those still open.
  std::vector<Transfer> transfers;

  Async<HttpResponse> Send(HttpRequest request) override {
    Async<HttpResponse> result;
    transfers.push_back({std::move(request), result.State()});
    return result;
  }
  void Poll() override {}
  std::size_t InFlight() const override {
    std::size_t n = 0;
    for (const auto& t : transfers) n += t.state->done ? 0 : 1;
    return n;
  }
  // Answers every open transfer with `answer(url)`.
  template <class F>
  void FinishAll(F answer) {
    // Transfers already done are passed over, so a test may call this after every frame and
    // complete each one only once.
    for (auto& t : transfers)
      if (!t.state->done) t.state->Complete(answer(t.request.url));
  }
  std::size_t CountOf(const std::string& url) const {
    std::size_t n = 0;
    for (const auto& t : transfers) n += t.request.url == url ? 1 : 0;
    return n;
  }
};

// A status of 400 or more marks the failure: Body({}, 404) has httpError set, the error "HTTP 404"
// and no bytes, while 200 leaves the error empty.
inline HttpResponse Body(std::vector<uint8_t> bytes, long status = 200) {
  HttpResponse r;
  r.status = status;
  r.httpError = status >= 400;
  if (r.httpError) r.error = "HTTP " + std::to_string(status);
  r.body = std::move(bytes);
  return r;
}

inline std::vector<uint8_t> PngOf(int w, int h, uint32_t rgba = 0x336699ff) {
  StandardImageCodec codec;
  return codec.EncodePng(*Image::Make(w, h, rgba));
}

// One reader screen (index 1) on a runtime with the given transport.
struct ReaderWorld {
  ReaderWorld(const std::string& dataFolder, Http& transport, const std::string& book = "5") : files(dataFolder) {
    rt.services.http = &transport;
    rt.services.images = &codec;
    rt.services.pictures = &pictures;
    rt.services.files = &files;
    rt.services.device = &device;
    // Runs again on every load of screen 1 and re-points client, stage, loading and worker at the
    // new parts, so pointers copied before a reload are stale. It captures this, so the world must
    // stay where it was built.
    rt.RegisterScreen(1, "Reader", [this, book](Element& root) {
      StorageData& storage = CreateStorageData(root);
      storage.CurrentBookFolder = book;
      storage.IdImageWide = book;
      ReaderPartsOptions options;
      options.storage = false;
      options.variables = false;
      options.player = ReaderPartsOptions::Player::None;
      options.figures = ReaderPartsOptions::Figures::None;
      options.dialogue = false;
      options.menus = false;
      ReaderParts parts = BuildReaderParts(root, options);
      client = parts.parseJson;
      stage = parts.narrative;
      loading = parts.loading;
      // The tests add children to these holders, so those that the reduced set of parts left null
      // are filled in here.
      for (Element** holder : {&stage->backgroundHolder, &stage->itemHolder, &stage->statHolder})
        if (!*holder) *holder = &root.AddChild("Holder");
      worker = &root.AddChild("Worker").AddComponent<AssyncDownload>();
    });
    rt.LoadScreen(1);
    rt.RunFrame();
  }

  Runtime rt;
  StandardImageCodec codec;
  // Built on rt, so it has to be declared after it.
  PictureWorker pictures{rt};
  Files files;
  QuietDevice device;
  ParseJson* client = nullptr;
  Narrative* stage = nullptr;
  LoadingHelper* loading = nullptr;
  AssyncDownload* worker = nullptr;
};

}  // namespace fw::test
