#include "play_server.h"

#include <chrono>

#include "platform/device.h"
#include "platform/http_curl.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story_tool_io.h"

namespace fw::tool {

namespace {

// Every transfer is finished by the next frame: the driver runs the manual clock as fast as it
// can, and the story must not run ahead of the server's answers (nor end with a report unsent).
class BlockingHttp : public Http {
 public:
  BlockingHttp(const std::string& caFile, double timeoutSeconds)
      : inner_(CurlHttpOptions{.caFile = caFile}), timeout_(timeoutSeconds) {}

  Async<HttpResponse> Send(HttpRequest request) override {
    request.totalTimeout = timeout_;
    return inner_.Send(std::move(request));
  }
  void Poll() override {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_ + 5);
    inner_.Poll();
    while (inner_.InFlight() > 0 && std::chrono::steady_clock::now() < until) {
      inner_.WaitForActivity(0.05);
      inner_.Poll();
    }
  }
  std::size_t InFlight() const override { return inner_.InFlight(); }

 private:
  CurlHttp inner_;
  double timeout_;
};

class NamedDevice : public Device {
 public:
  explicit NamedDevice(std::string id) : id_(std::move(id)) {}
  std::string DeviceId() override { return id_; }
  Reachability NetworkReachability() override { return Reachability::ViaLocalAreaNetwork; }
  std::string Platform() override { return "Linux"; }
  int ScreenWidth() override { return 1080; }
  int ScreenHeight() override { return 1920; }
  LocalTime Now() override { return {}; }
  float RandomRange(float minInclusive, float) override { return minInclusive; }
  int RandomRange(int minInclusive, int) override { return minInclusive; }
  std::string Clipboard() override { return {}; }
  void SetClipboard(const std::string&) override {}
  void OpenUrl(const std::string&) override {}
  void ShowToast(const std::string&) override {}

 private:
  std::string id_;
};

// Stands in for the library's book spawner: notes that the catalogue has arrived.
class CatalogueArrived : public Component, public BookCards {
 public:
  bool done = false;
  void CreateBook() override { done = true; }
};

class ServerStorySource : public StorySource {
 public:
  explicit ServerStorySource(ServerPlayOptions options)
      : options_(std::move(options)), http_(options_.caFile, options_.timeoutSeconds), device_(options_.device) {
    while (!options_.url.empty() && options_.url.back() == '/') options_.url.pop_back();
  }

  Http& Transport() override { return http_; }
  std::string BaseUrl() const override { return options_.url; }
  std::string SeriaId() const override { return options_.series; }
  bool Reset() const override { return options_.reset; }
  std::string Token() const override { return token_; }

  // As the library does before the reader opens: a token, the player data and the catalogue,
  // whose entry for the series gives the book, season and series numbers a replay names.
  void Prepare(Runtime& rt) override {
    rt.services.device = &device_;
    StorageData& storage = CreateStorageData(rt.ScreenRoot());
    Element& host = rt.ScreenRoot().AddChild("Catalogue");
    ParseJson& client = host.AddComponent<ParseJson>();
    client.SetServerUrl(options_.url);

    LogCapture log;
    CatalogueArrived& arrived = host.AddComponent<CatalogueArrived>();
    client.bookSpawner = &arrived;
    client.GetBook();
    rt.RunUntil([&arrived] { return arrived.done; }, 120);
    const bool catalogue = arrived.done;
    token_ = storage.token;
    BooksReader books = client.booksData;
    Destroy(&host);

    if (!catalogue || token_.empty()) {
      std::string why;
      for (const auto& line : log.Lines())
        if (line.find("Error") != std::string::npos && (why.empty() || line.find("TokenRequest") != std::string::npos))
          why = line;
      throw UsageError("cannot reach the game server at " + options_.url + (why.empty() ? "" : ": " + why));
    }
    for (const Book& book : books.books) {
      if (std::to_string(book.Serie.Id) != options_.series) continue;
      // As the book card does: such a series does not open, and the server would refuse it on
      // every repeat.
      if (book.Serie.Status == 2)
        throw UsageError("series " + options_.series + " is not open yet for device " + options_.device +
                         " (status 2 in the catalogue)");
      storage.bookId = book.Id;
      storage.bookName = book.Title;
      storage.numberSeason = book.Season.Num;
      storage.CountSeries = book.Season.Series;
      storage.numberSeria = book.Serie.Num;
      storage.status = book.Serie.Status;
      storage.firstStep = VariableManager::ToInt(book.Serie.First);
      return;
    }
    if (options_.reset)
      throw UsageError("--reset: series " + options_.series + " is not the current series of any book on the server");
  }

 private:
  ServerPlayOptions options_;
  BlockingHttp http_;
  NamedDevice device_;
  std::string token_;
};

}  // namespace

std::unique_ptr<StorySource> ServerSource(const ServerPlayOptions& options) {
  if (options.url.rfind("https://", 0) != 0)
    throw UsageError("--server: \"" + options.url + "\" is not an https address");
  if (options.series.empty()) throw UsageError("--server: the series to play is needed (--series ID)");
  if (options.device.empty()) throw UsageError("--device: the device id may not be empty");
  return std::make_unique<ServerStorySource>(options);
}

}  // namespace fw::tool
