/*
 * Runs HTTP requests over libcurl's multi interface, moving them forward when polled. Send turns a
 * request into a configured easy handle, adds it to the multi handle and keeps its Transfer in a
 * map under that handle, while the caller holds a pending operation. Poll lets libcurl make
 * progress, during which the callbacks fill the Transfer, then passes finished handles to Finish,
 * which sends the request again or completes the operation. Setup and transfer failures arrive as
 * a response with networkError set.
 */
#include "platform/http_curl.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/log.h"
#include "platform/runtime.h"

namespace fw {

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl holds raw pointers into this object (callback data, error buffer, POST body), so it must
// stay at one address until its handle is done.
struct CurlHttp::Transfer {
  CURL* easy = nullptr;
  std::shared_ptr<AsyncState<HttpResponse>> state;
  std::vector<uint8_t> body;
  std::string postFields;
  std::string statusLine;  // the last status line seen (after redirects)
  curl_slist* headers = nullptr;
  std::size_t maxBody = 0;
  bool tooLarge = false;
  bool sentAgain = false;  // once, on a fresh connection
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }
};

namespace {

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CurlHttp::Transfer*>(user);
  size_t n = size * count;
  if (t->body.size() + n > t->maxBody) {
    t->tooLarge = true;
    // Returning fewer bytes than were offered makes libcurl fail the transfer; tooLarge lets
    // Finish tell this from other errors. A body of exactly maxBody bytes still passes.
    return 0;  // aborts the transfer
  }
  t->body.insert(t->body.end(), data, data + n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CurlHttp::Transfer*>(user);
  size_t n = size * count;
  std::string line(data, n);
  // Each answer in a redirect chain brings its own status line, so the last one wins. "HTTP/1.1
  // 404 Not Found" plus CR LF is kept without the line end and becomes the error text.
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    t->statusLine = line;
  }
  return n;
}

std::string Escape(CURL* easy, const std::string& s) {
  char* escaped = curl_easy_escape(easy, s.c_str(), static_cast<int>(s.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

// A line break inside a name or value would end the header early and start another one.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

CurlHttp::CurlHttp(CurlHttpOptions options) : options_(std::move(options)) {
  EnsureCurlGlobalInit();
  multi_ = curl_multi_init();
}

CurlHttp::~CurlHttp() {
  // Polling stops first, so the frame loop cannot call into an object being torn down.
  for (PollerToken& poller : pollers_) poller.Remove();
  for (auto& [easy, t] : transfers_) {
    curl_multi_remove_handle(multi_, easy);
    HttpResponse r;
    r.networkError = true;
    r.error = "cancelled";
    t->state->Complete(std::move(r));
  }
  transfers_.clear();
  curl_multi_cleanup(multi_);
}

void CurlHttp::Attach(Runtime& runtime) {
  pollers_.push_back(runtime.AddPoller([this] { Poll(); }));
}

Async<HttpResponse> CurlHttp::Send(HttpRequest request) {
  Async<HttpResponse> op;
  // Completes the operation at once, so the caller gets the error without waiting for a Poll.
  auto fail = [&](const std::string& why) {
    HttpResponse r;
    r.networkError = true;
    r.error = why;
    op.State()->Complete(std::move(r));
    return op;
  };
  for (const auto& [name, value] : request.headers)
    if (HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos)
      return fail("invalid header " + name);

  auto t = std::make_unique<Transfer>();
  t->state = op.State();
  t->maxBody = options_.maxBodyBytes;
  t->easy = curl_easy_init();
  if (!t->easy) return fail("curl_easy_init failed");
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile.c_str());
  // Zero would select libcurl's own default timeout, so the least value is 1 ms; 10 seconds
  // becomes 10000.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(0.001, request.connectTimeout) * 1000));
  if (request.totalTimeout > 0)
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(0.001, request.totalTimeout) * 1000));
  // Under one byte a second for the stall's seconds: no byte moved (the speed is checked each second).
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Whole seconds only: 0.3 rounds to 0, which would turn the stall check off, and is raised to 1.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, std::lround(request.stallTimeout)));
  curl_easy_setopt(e, CURLOPT_USERAGENT, options_.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());

  if (request.method == "POST") {
    for (const auto& [key, value] : request.form) {
      if (!t->postFields.empty()) t->postFields += '&';
      // Fields a = "1 2" and b = "x" give "a=1%202&b=x".
      t->postFields += Escape(e, key) + "=" + Escape(e, value);
    }
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t->postFields.size()));
    // libcurl keeps this pointer without copying, so the string lives in the Transfer and must not
    // change from here on.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->postFields.c_str());
  } else if (request.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  for (const auto& [name, value] : request.headers)
    t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
  if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  if (curl_multi_add_handle(multi_, e) != CURLM_OK) return fail("curl_multi_add_handle failed");
  // Moving the unique_ptr leaves the Transfer where it is, so the pointers given to libcurl stay
  // valid.
  transfers_.emplace(e, std::move(t));
  return op;
}

void CurlHttp::WaitForActivity(double seconds) {
  if (transfers_.empty() || seconds <= 0) return;
  int ready = 0;
  curl_multi_poll(multi_, nullptr, 0, static_cast<int>(seconds * 1000), &ready);
}

void CurlHttp::Poll() {
  if (transfers_.empty()) return;
  int running = 0;
  curl_multi_perform(multi_, &running);
  // Fewer running than held means something has finished, and its result is delivered without
  // blocking.
  if (options_.pollWait > 0 && running == static_cast<int>(transfers_.size())) {
    // Nothing finished yet: give the network a moment, then advance again.
    WaitForActivity(options_.pollWait);
    curl_multi_perform(multi_, &running);
  }
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
    // The message is invalid once its handle is removed, so Finish takes the handle and result by
    // value.
    if (msg->msg == CURLMSG_DONE) Finish(msg->easy_handle, msg->data.result);
  }
}

void CurlHttp::Finish(CURL* easy, CURLcode result) {
  auto it = transfers_.find(easy);
  if (it == transfers_.end()) return;
  curl_multi_remove_handle(multi_, easy);
  // A kept-alive connection the server had closed meanwhile: the request failed before any answer
  // on a connection this transfer did not open. It is sent again at once on a fresh one (every
  // request the program makes is safe to repeat).
  long connects = 0;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
  if ((result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING) && connects == 0 &&
      !it->second->sentAgain && it->second->body.empty() && it->second->statusLine.empty()) {
    Transfer& again = *it->second;
    // Set before the retry, so a second failure is reported. The Transfer and its state stay in
    // the map, and the caller sees a single outcome. If adding the handle fails, the first error
    // is reported below.
    again.sentAgain = true;
    again.errorBuffer[0] = 0;
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    if (curl_multi_add_handle(multi_, easy) == CURLM_OK) {
      ++freshRetries_;
      return;
    }
  }
  std::unique_ptr<Transfer> t = std::move(it->second);
  transfers_.erase(it);

  HttpResponse r;
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  if (result != CURLE_OK) {
    r.networkError = true;
    // Can be nonzero here: a 200 answer cut off for its size has networkError and status 200.
    r.status = code;
    if (t->tooLarge)
      r.error = "response larger than " + std::to_string(t->maxBody) + " bytes";
    else
      r.error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(result);
  } else {
    r.status = code;
    if (code >= 400) {
      r.httpError = true;
      r.error = t->statusLine.empty() ? std::to_string(code) : t->statusLine;
    }
    // Error answers keep their body too, so a caller can read the text of a 404.
    r.body = std::move(t->body);
  }
  // Completion may start new transfers from routines later this frame; the map is already updated.
  t->state->Complete(std::move(r));
}

}  // namespace fw
