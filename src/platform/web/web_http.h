#pragma once
// The HTTP service in the browser: fetch, from the page's own origin. Transfers finish in the
// browser's event loop and complete in Poll() at the start of the next frame, as the native
// service's do, so the reader's repeat rules see the same answers. A POST (a report, a payment)
// leaves only once everything written to the data folder so far is stored (WebStorage), so a
// report the server has answered is never lost from the journal by a killed tab.
//
//   FetchHttp http(storage);
//   http.Attach(runtime);
//   runtime.services.http = &http;
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/http.h"
#include "platform/runtime.h"

namespace fw {

class WebStorage;

class FetchHttp : public Http {
 public:
  // `storage` nullptr: POSTs leave at once.
  explicit FetchHttp(WebStorage* storage);
  ~FetchHttp() override;  // unfinished transfers complete as network errors ("cancelled")
  FetchHttp(const FetchHttp&) = delete;
  FetchHttp& operator=(const FetchHttp&) = delete;

  Async<HttpResponse> Send(HttpRequest request) override;
  void Poll() override;
  std::size_t InFlight() const override { return transfers_.size(); }
  void Attach(Runtime& runtime);

  struct Transfer;  // defined in the .cpp
  // From the browser's callbacks.
  void Finished(uint32_t id, HttpResponse response);

 private:
  void Start(uint32_t id);

  WebStorage* storage_;
  uint32_t nextId_ = 1;
  std::unordered_map<uint32_t, std::unique_ptr<Transfer>> transfers_;
  std::vector<std::pair<uint32_t, HttpResponse>> finished_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<PollerToken> pollers_;
};

// application/x-www-form-urlencoded body of form fields (RFC 3986 unreserved characters kept).
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& form);

}  // namespace fw
