#pragma once
// The HTTP service over libcurl's multi interface. Transfers advance and finish in Poll(), which
// the frame loop calls (Attach registers it), so awaiting routines resume on the frame loop.
//
//   CurlHttp http({.caFile = settings.Get(Settings::kCaFile)});
//   http.Attach(runtime);
//   runtime.services.http = &http;
//
// Certificates are always validated (the system store, or caFile when set).
#include <curl/curl.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/http.h"
#include "platform/runtime.h"

namespace fw {

struct CurlHttpOptions {
  std::string caFile{};  // PEM bundle to trust instead of the system store; "" = system
  std::string userAgent = "Fablewick/0.1";
  std::size_t maxBodyBytes = 256u << 20;  // larger answers fail as a network error
  // Seconds Poll() may block waiting for socket activity while transfers are in flight. On the
  // manual clock (headless runs, integration tests) this keeps clock time from racing ahead of
  // the network; 0 on the real clock.
  double pollWait = 0;
};

class CurlHttp : public Http {
 public:
  explicit CurlHttp(CurlHttpOptions options = {});
  ~CurlHttp() override;  // unfinished transfers complete as network errors ("cancelled")
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  Async<HttpResponse> Send(HttpRequest request) override;
  void Poll() override;
  std::size_t InFlight() const override { return transfers_.size(); }
  // Requests sent again on a fresh connection after a kept-alive one had been closed by the peer.
  int FreshRetries() const { return freshRetries_; }

  // Registers Poll with the runtime's frame loop (until this object goes; either may go first).
  void Attach(Runtime& runtime);
  // Blocks up to `seconds` until a transfer has socket activity (returns at once when idle).
  void WaitForActivity(double seconds);

  const CurlHttpOptions& options() const { return options_; }
  void SetPollWait(double seconds) { options_.pollWait = seconds; }

  struct Transfer;  // one transfer in flight (defined in the .cpp)

 private:
  void Finish(CURL* easy, CURLcode result);

  CurlHttpOptions options_;
  CURLM* multi_ = nullptr;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
  int freshRetries_ = 0;
  std::vector<PollerToken> pollers_;  // one for each Attach
};

// One-time libcurl initialisation (thread-safe; also used by the mailer).
void EnsureCurlGlobalInit();

}  // namespace fw
