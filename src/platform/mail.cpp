/*
 * Sends one message over SMTP through libcurl and blocks until the transfer ends. Send checks the
 * server, addresses, subject and attachment names before it creates a curl handle, then fills in
 * the envelope, headers and MIME parts and runs the transfer. Failures return as text in the
 * result, with ok left false. The stop flag is shared with the thread that calls Stop: it is read
 * on entry and again by the progress callback.
 */
#include "platform/mail.h"

#include <curl/curl.h>

#include <memory>

#include "platform/http_curl.h"

namespace fw {

namespace {

// A line break inside a header value would end that header and start another, so Send refuses such
// values.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// The loop variable is unsigned on purpose: where char is signed, bytes from 0x80 up are negative
// and the comparison would miss them.
bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Packs three bytes into 24 bits and writes them as four 6-bit indexes into the alphabet, so "Man"
// becomes "TWFu".
std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8 | uint8_t(in[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  // One byte left over gives two characters and two pads ("M" is "TQ=="); two left over give three
  // and one ("Ma" is "TWE=").
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8;
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

// RFC 2047 encoded word for a non-ASCII subject.
std::string HeaderText(const std::string& s) { return IsAscii(s) ? s : "=?UTF-8?B?" + Base64(s) + "?="; }

// "<addr>" for the envelope; the address itself may not carry angle brackets or spaces.
bool PlainAddress(const std::string& s) {
  return !s.empty() && s.find_first_of("<>\r\n \t,") == std::string::npos && s.find('@') != std::string::npos;
}

}  // namespace

SmtpMailer::SmtpMailer(SmtpOptions options) : options_(std::move(options)) { EnsureCurlGlobalInit(); }

std::string SmtpMailer::Url() const {
  std::string s = options_.server;
  // The scheme goes first, otherwise its colon could be taken for the one before a port.
  if (s.rfind("smtp://", 0) == 0) s = s.substr(7);
  // A bracketed IPv6 literal keeps its colons inside the brackets.
  std::size_t close = s.rfind(']');
  std::size_t colon = s.rfind(':');
  // "[a::b]" has its last colon before the bracket and gets ":587"; "[a::b]:25" has one after it
  // and keeps 25.
  bool hasPort = colon != std::string::npos && (close == std::string::npos || colon > close);
  return "smtp://" + s + (hasPort ? "" : ":587");
}

MailResult SmtpMailer::Send(const MailMessage& message) {
  MailResult result;
  if (stopped_) {
    result.error = "mailer stopped";
    return result;
  }
  bool otherScheme = options_.server.find("://") != std::string::npos && options_.server.rfind("smtp://", 0) != 0;
  if (options_.server.empty() || otherScheme) {
    result.error = "mail server not set or not smtp";
    return result;
  }
  if (!PlainAddress(message.from) || !PlainAddress(message.to)) {
    result.error = "invalid mail address";
    return result;
  }
  if (HasLineBreak(message.subject)) {
    result.error = "invalid subject";
    return result;
  }
  for (const auto& a : message.attachments)
    if (HasLineBreak(a.fileName) || HasLineBreak(a.contentType) || a.fileName.find('"') != std::string::npos) {
      result.error = "invalid attachment name";
      return result;
    }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) {
    result.error = "curl_easy_init failed";
    return result;
  }
  CURL* e = easy.get();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string url = Url();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp");
  // libcurl's default would go on in plain text.
  curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));  // STARTTLS or fail
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile.c_str());
  if (!options_.user.empty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, options_.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, options_.password.c_str());
  }
  // Keeps libcurl from using signals for timeouts, which do not mix with sending on a worker
  // thread.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Seconds become milliseconds (15 gives 15000); the cast matters because the variadic setopt
  // reads a long.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout * 1000));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeout * 1000));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
  // libcurl calls this about once a second even while the host says nothing: the way out of a
  // stalled host at exit.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &stopped_);
  // The unary plus turns the lambda into a plain function pointer, which a variadic call needs.
  curl_easy_setopt(
      e, CURLOPT_XFERINFOFUNCTION, +[](void* stopped, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<std::atomic<bool>*>(stopped)->load() ? 1 : 0;
      });

  std::string from = "<" + message.from + ">";
  curl_easy_setopt(e, CURLOPT_MAIL_FROM, from.c_str());
  // libcurl keeps only the pointer to this list, as with the headers and MIME tree below, so the
  // owners must outlive curl_easy_perform.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(
      curl_slist_append(nullptr, ("<" + message.to + ">").c_str()), curl_slist_free_all);
  curl_easy_setopt(e, CURLOPT_MAIL_RCPT, rcpt.get());

  // These headers are what the recipient reads; delivery follows the envelope set above.
  curl_slist* rawHeaders = nullptr;
  rawHeaders = curl_slist_append(rawHeaders, ("From: " + from).c_str());
  rawHeaders = curl_slist_append(rawHeaders, ("To: <" + message.to + ">").c_str());
  rawHeaders = curl_slist_append(rawHeaders, ("Subject: " + HeaderText(message.subject)).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(rawHeaders, curl_slist_free_all);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(e), curl_mime_free);
  curl_mimepart* text = curl_mime_addpart(mime.get());
  curl_mime_data(text, message.body.data(), message.body.size());
  curl_mime_type(text, "text/plain; charset=utf-8");
  // Keeps UTF-8 text within 7-bit characters and short lines for servers that need that.
  curl_mime_encoder(text, "quoted-printable");
  for (const auto& a : message.attachments) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_data(part, reinterpret_cast<const char*>(a.data.data()), a.data.size());
    curl_mime_type(part, a.contentType.c_str());
    curl_mime_filename(part, a.fileName.c_str());
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());

  CURLcode code = curl_easy_perform(e);
  // Gives the same error text as a call made after Stop, so callers see one outcome for both.
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    result.error = "mailer stopped";
    return result;
  }
  if (code != CURLE_OK) {
    // The buffer starts zeroed, so an empty one means libcurl left no detail and the general text
    // for the code is used.
    result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace fw
