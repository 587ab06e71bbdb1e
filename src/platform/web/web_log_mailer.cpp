/*
 * Delivers log messages by posting them to the game server as plain text. Send gets a token on the
 * main thread, checks it, joins the message and its attachments into one body and blocks until the
 * request is answered. Failures come back as text in the result, and ok is set only for status
 * 200.
 */
#include "platform/web/web_log_mailer.h"

#include <emscripten/fetch.h>
#include <emscripten/threading.h>

#include <cstdio>

namespace fw {

namespace {

// Carries the getter in and the token out through the single pointer a proxied call takes.
struct TokenCall {
  const std::function<std::string()>* get;
  std::string token;
};

void ReadToken(TokenCall* call) {
  if (*call->get) call->token = (*call->get)();
}

// The token goes into the query unescaped, where '&' or '#' would change the meaning of the URL.
// An empty token passes here, so Send tests for that first.
bool TokenSafe(const std::string& token) {
  for (unsigned char c : token)
    if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.')) return false;
  return true;
}

}  // namespace

WebLogMailer::WebLogMailer(std::string serverUrl, std::function<std::string()> token)
    : serverUrl_(std::move(serverUrl)), token_(std::move(token)) {}

std::string WebLogMailer::Body(const MailMessage& message) {
  std::string body = message.body;
  // Body "a" with an attachment x.txt holding "b" becomes "a", "--- x.txt ---" and "b" on three
  // lines.
  for (const MailAttachment& a : message.attachments) {
    if (!body.empty() && body.back() != '\n') body += '\n';
    body += "--- " + a.fileName + " ---\n";
    body.append(a.data.begin(), a.data.end());
  }
  return body;
}

MailResult WebLogMailer::Send(const MailMessage& message) {
  MailResult result;
  if (stopped_) {
    result.error = "stopped";
    return result;
  }
  TokenCall call{&token_, {}};
  // From another thread the call below waits until ReadToken has run, so call can live on this
  // stack.
  if (emscripten_is_main_runtime_thread())
    ReadToken(&call);
  else
    emscripten_sync_run_in_main_runtime_thread(EM_FUNC_SIG_VI, ReadToken, &call);
  if (call.token.empty()) {
    result.error = "no token yet";
    return result;
  }
  if (!TokenSafe(call.token)) {
    result.error = "token with unexpected characters";
    return result;
  }
  std::string body = Body(message);
  std::string url = serverUrl_ + "/api/clientlog?api_token=" + call.token;
  static const char* headers[] = {"Content-Type", "text/plain; charset=utf-8", nullptr};
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::snprintf(attr.requestMethod, sizeof attr.requestMethod, "POST");
  // Synchronous, so the local body, url and attr need to last only until emscripten_fetch returns.
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_SYNCHRONOUS;
  attr.requestHeaders = headers;
  attr.requestData = body.data();
  attr.requestDataSize = body.size();
  attr.timeoutMSecs = 60000;
  emscripten_fetch_t* fetch = emscripten_fetch(&attr, url.c_str());
  if (!fetch) {
    result.error = "cannot start the request";
    return result;
  }
  if (fetch->status == 200) {
    result.ok = true;
  } else if (fetch->status == 0) {
    result.error = "no answer from the game server";
  } else {
    result.error = "the game server answered " + std::to_string(fetch->status);
  }
  emscripten_fetch_close(fetch);
  return result;
}

// The browser has no SMTP: the program's mailer is WebLogMailer, and a mailer made for another
// account (the log mailer's own fallback) fails at once.
SmtpMailer::SmtpMailer(SmtpOptions options) : options_(std::move(options)) {}
std::string SmtpMailer::Url() const { return "smtp://" + options_.server; }
MailResult SmtpMailer::Send(const MailMessage&) { return {false, "no mail in the browser"}; }

}  // namespace fw
