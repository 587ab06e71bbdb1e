#pragma once
// HTTP client service. Transfers run in the background and complete on the frame loop
// (the runtime polls the service at the start of each frame), so routines can await them:
//
//   HttpResponse r = co_await Runtime::Current().services.http->Get(url);
//
// HTTPS always validates the server certificate (the system store, or a CA file setting).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/routine.h"

namespace fw {

struct HttpResponse {
  long status = 0;            // HTTP status; 0 when no answer arrived
  bool networkError = false;  // no answer: refused, unreachable, timed out, TLS failure
  bool httpError = false;     // an answer with status >= 400
  std::string error;          // human-readable error text ("" on success)
  std::vector<uint8_t> body;
  std::string Text() const { return std::string(body.begin(), body.end()); }
  bool Ok() const { return !networkError && !httpError; }
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> form;  // POST form fields, url-encoded
  std::vector<std::pair<std::string, std::string>> headers;
  double connectTimeout = 10;  // seconds
  // A transfer fails once no byte has moved either way for this long; a slow link that keeps
  // moving takes as long as it needs.
  double stallTimeout = 20;  // seconds
  double totalTimeout = 0;   // seconds; 0: no limit on the whole transfer
};

class Http {
 public:
  virtual ~Http() = default;
  virtual Async<HttpResponse> Send(HttpRequest request) = 0;
  // Moves finished transfers to their states; called by the frame loop.
  virtual void Poll() = 0;
  virtual std::size_t InFlight() const = 0;

  Async<HttpResponse> Get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return Send(std::move(r));
  }
  Async<HttpResponse> PostForm(const std::string& url, std::vector<std::pair<std::string, std::string>> form) {
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.form = std::move(form);
    return Send(std::move(r));
  }
};

}  // namespace fw
