/*
 * Sends requests through the browser's fetch and hands the answers back on a frame. Send checks
 * the headers, files a Transfer under a new number and starts it, or first waits for the storage
 * flush when the method writes and a WebStorage was given. The browser later calls OnDone, which
 * builds the response and queues it through Finished; Poll empties the queue and completes the
 * callers' operations. The stages pass the number rather than a pointer to the transfer, and
 * alive_ tells late callbacks whether the service still exists.
 */
#include "platform/web/web_http.h"

#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>

#include "platform/log.h"
#include "platform/web/web_storage.h"

namespace fw {

// Owns the strings that the fetch's raw pointers refer to, so it stays in transfers_ until its
// answer is polled.
struct FetchHttp::Transfer {
  HttpRequest request;
  std::string body;
  std::vector<std::string> headerStore;  // names and values the fetch's header list points into
  std::vector<const char*> headers;
  std::shared_ptr<AsyncState<HttpResponse>> state;
  emscripten_fetch_t* fetch = nullptr;
};

namespace {

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// What a fetch callback needs: the service (while it lives) and the transfer's number.
struct Ticket {
  std::weak_ptr<bool> alive;
  FetchHttp* http;
  uint32_t id;
};

void OnDone(emscripten_fetch_t* fetch) {
  auto* ticket = static_cast<Ticket*>(fetch->userData);
  HttpResponse r;
  r.status = fetch->status;
  if (fetch->status == 0) {
    r.networkError = true;
    r.error = fetch->statusText[0] ? fetch->statusText : "no answer";
  } else {
    // An error status keeps its body as well. Status 404 with the text "Not Found" gives the error
    // "404 Not Found".
    if (fetch->status >= 400) {
      r.httpError = true;
      r.error = std::to_string(fetch->status) + (fetch->statusText[0] ? std::string(" ") + fetch->statusText : "");
    }
    if (fetch->data && fetch->numBytes > 0)
      r.body.assign(reinterpret_cast<const uint8_t*>(fetch->data),
                    reinterpret_cast<const uint8_t*>(fetch->data) + fetch->numBytes);
  }
  // The check must come before http is touched, as the service may be gone. The body was copied
  // above because closing the fetch frees its data.
  if (!ticket->alive.expired()) ticket->http->Finished(ticket->id, std::move(r));
  delete ticket;
  emscripten_fetch_close(fetch);
}

}  // namespace

// Bytes outside the kept set become %XX, so a space is "%20" and not '+': the field a with value
// "b c" gives "a=b%20c".
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& form) {
  auto escape = [](const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    return out;
  };
  std::string body;
  for (const auto& [key, value] : form) {
    if (!body.empty()) body += '&';
    body += escape(key) + "=" + escape(value);
  }
  return body;
}

FetchHttp::FetchHttp(WebStorage* storage) : storage_(storage) {}

FetchHttp::~FetchHttp() {
  // Tickets and flush callbacks hold only weak references, so resetting alive_ below makes them
  // all see the service as gone before the waiting callers are answered.
  for (PollerToken& poller : pollers_) poller.Remove();
  *alive_ = false;
  alive_.reset();
  for (auto& [id, t] : transfers_) {
    HttpResponse r;
    r.networkError = true;
    r.error = "cancelled";
    t->state->Complete(std::move(r));
  }
}

void FetchHttp::Attach(Runtime& runtime) {
  pollers_.push_back(runtime.AddPoller([this] { Poll(); }));
}

Async<HttpResponse> FetchHttp::Send(HttpRequest request) {
  Async<HttpResponse> op;
  for (const auto& [name, value] : request.headers)
    if (HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos) {
      // Answered at once, without a Transfer or a number, so Poll never sees this request.
      HttpResponse r;
      r.networkError = true;
      r.error = "invalid header " + name;
      op.State()->Complete(std::move(r));
      return op;
    }
  auto t = std::make_unique<Transfer>();
  t->state = op.State();
  if (request.method == "POST") {
    t->body = FormBody(request.form);
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  }
  for (const auto& [name, value] : request.headers) {
    t->headerStore.push_back(name);
    t->headerStore.push_back(value);
  }
  // Pointers are taken only once headerStore is full, since a growing vector moves its strings and
  // would leave earlier pointers dangling.
  for (const std::string& s : t->headerStore) t->headers.push_back(s.c_str());
  t->headers.push_back(nullptr);
  t->request = std::move(request);
  uint32_t id = nextId_++;
  bool write = t->request.method != "GET" && t->request.method != "HEAD";
  transfers_.emplace(id, std::move(t));
  if (write && storage_) {
    std::weak_ptr<bool> alive = alive_;
    storage_->AfterFlush([this, alive, id] {
      // The flush may end after the service is destroyed, so the weak reference is tested before
      // this is used.
      if (!alive.expired()) Start(id);
    });
  } else {
    Start(id);
  }
  return op;
}

void FetchHttp::Start(uint32_t id) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  Transfer& t = *it->second;
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::snprintf(attr.requestMethod, sizeof attr.requestMethod, "%s", t.request.method.c_str());
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.onsuccess = OnDone;
  attr.onerror = OnDone;
  // 0: no limit (the browser ends a connection that stalls).
  attr.timeoutMSecs = t.request.totalTimeout > 0 ? static_cast<unsigned long>(t.request.totalTimeout * 1000) : 0;
  // A size of 1 means that the list holds only its closing null, so no headers are passed.
  attr.requestHeaders = t.headers.size() > 1 ? t.headers.data() : nullptr;
  if (!t.body.empty()) {
    attr.requestData = t.body.data();
    attr.requestDataSize = t.body.size();
  }
  attr.userData = new Ticket{alive_, this, id};
  t.fetch = emscripten_fetch(&attr, t.request.url.c_str());
}

void FetchHttp::Finished(uint32_t id, HttpResponse response) {
  finished_.emplace_back(id, std::move(response));
  if (Runtime::HasCurrent()) Runtime::Current().Wake();
}

void FetchHttp::Poll() {
  if (finished_.empty()) return;
  // The queue is moved out first, so an answer that arrives during the loop waits for the next
  // Poll and does not disturb the iteration.
  auto done = std::move(finished_);
  finished_.clear();
  for (auto& [id, response] : done) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) continue;
    // Taken out of the map before completing, so InFlight no longer counts it and code run by the
    // completion may send again.
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers_.erase(it);
    t->state->Complete(std::move(response));
  }
}

}  // namespace fw
