#include "http_server.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "content.h"
#include "platform/log.h"

namespace fw::gs {

namespace {

constexpr std::size_t kMaxBody = 1024 * 1024;
constexpr const char* kJson = "application/json; charset=utf-8";

thread_local std::chrono::steady_clock::time_point requestStart{};

std::string MimeOf(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return kJson;
  return "application/octet-stream";
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(ErrorBody(status, message), kJson);
}

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 401:
      return "Unauthenticated.";
    case 403:
      return "forbidden";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      return "the request body is larger than 1 MB";
    case 414:
      return "the address is too long";
    case 422:
      return "unprocessable request";
    default:
      return status >= 500 ? "internal error" : "refused";
  }
}

// The named field of a form body (url-encoded, or multipart); false when the body could not be
// read (res.status then says why, 413 for a body over the limit).
bool ReadFormField(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                   const std::string& name, std::string& value) {
  value.clear();
  bool ok;
  if (req.is_multipart_form_data()) {
    std::string part;
    ok = reader(
        [&](const httplib::MultipartFormData& header) {
          part = header.name;
          return true;
        },
        [&](const char* bytes, std::size_t size) {
          if (part == name) value.append(bytes, size);
          return true;
        });
  } else {
    std::string body;
    ok = reader([&](const char* bytes, std::size_t size) {
      body.append(bytes, size);
      return true;
    });
    httplib::Params fields;
    httplib::detail::parse_query_text(body, fields);
    auto it = fields.find(name);
    if (it != fields.end()) value = it->second;
  }
  if (!ok && res.status < 400) res.status = 400;
  return ok;
}

}  // namespace

int WorkerThreads(const ServerSettings& settings) {
  if (settings.threads > 0) return settings.threads;
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(64, 4 * std::max(1, cores));
}

HttpServer::HttpServer(Game& game, const ServerSettings& settings) : game_(game), settings_(settings) {}

HttpServer::~HttpServer() = default;

std::string HttpServer::BaseUrl() const {
  if (!settings_.publicBase.empty()) return settings_.publicBase;
  std::string host = settings_.listenAddress;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "https://" + host + ":" + std::to_string(port_);
}

bool HttpServer::Bind(std::string& error) {
  if (!std::filesystem::is_regular_file(settings_.certFile) || !std::filesystem::is_regular_file(settings_.keyFile)) {
    error = "certificate or key not found: " + settings_.certFile + ", " + settings_.keyFile;
    return false;
  }
  server_ = std::make_unique<httplib::SSLServer>(settings_.certFile.c_str(), settings_.keyFile.c_str());
  if (!server_->is_valid()) {
    error = "cannot load the certificate " + settings_.certFile + " with the key " + settings_.keyFile;
    return false;
  }
  int threads = WorkerThreads(settings_);
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server_->set_payload_max_length(kMaxBody);
  server_->set_keep_alive_max_count(100000);
  // An idle keep-alive connection holds its worker this long, and a stop waits for it.
  server_->set_keep_alive_timeout(5);
  server_->set_read_timeout(15);
  server_->set_write_timeout(15);
  server_->set_tcp_nodelay(true);
  Routes();
  if (settings_.port == 0) {
    port_ = server_->bind_to_any_port(settings_.listenAddress);
  } else {
    port_ = server_->bind_to_port(settings_.listenAddress, settings_.port) ? settings_.port : -1;
  }
  if (port_ <= 0) {
    error = "cannot listen on " + settings_.listenAddress + ":" + std::to_string(settings_.port);
    return false;
  }
  game_.SetPublicBase(BaseUrl());
  return true;
}

void HttpServer::Serve() {
  serving_ = true;
  if (!stopRequested_) server_->listen_after_bind();
  serving_ = false;
}

void HttpServer::Stop() {
  stopRequested_ = true;
  if (!server_) return;
  // The library ignores a stop that comes before its accept loop runs (a SIGTERM just after the
  // "listening" line): wait for the loop, then stop it.
  while (serving_ && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
}

void HttpServer::Routes() {
  using httplib::Request;
  using httplib::Response;
  auto& s = *server_;

  auto handle = [](std::function<Reply(const Request&)> fn) {
    return [fn = std::move(fn)](const Request& req, Response& res) {
      try {
        Reply reply = fn(req);
        res.status = reply.status;
        res.set_content(reply.body, kJson);
      } catch (const ApiError& e) {
        SendError(res, e.status(), e.what());
      } catch (const std::exception& e) {
        LogError(std::string("request failed: ") + req.method + " " + req.path + ": " + e.what());
        SendError(res, 500, "internal error");
      }
    };
  };
  auto token = [](const Request& req) { return req.get_param_value("api_token"); };
  // The library's own form parsing refuses url-encoded bodies over 8 KB, far below what a report
  // with many variables or a store receipt needs; the writes read their body themselves, up to
  // the payload limit.
  auto post = [&s, handle](const char* pattern, std::function<Reply(const Request&, const std::string&)> fn) {
    s.Post(pattern, [handle, fn](const Request& req, Response& res, const httplib::ContentReader& reader) {
      std::string data;
      if (!ReadFormField(req, res, reader, "data", data)) return SendError(res, res.status, StatusText(res.status));
      handle([&fn, &data](const Request& r) { return fn(r, data); })(req, res);
    });
  };
  // The provider is the one query key present of "g" and "f".
  auto provider = [](const Request& req) {
    bool g = req.has_param("g"), f = req.has_param("f");
    if (g == f) throw ApiError(422, "exactly one of ?g= and ?f= is needed");
    return std::string(g ? "g" : "f");
  };

  s.Get(R"(/api/gettoken/(.+))", handle([this](const Request& req) { return game_.GetToken(req.matches[1]); }));
  s.Get(R"(/api/getplayerdata/?)",
        handle([this, token](const Request& req) { return game_.GetPlayerData(token(req)); }));
  s.Get(R"(/api/getbooks/?)", handle([this, token](const Request& req) { return game_.GetBooks(token(req)); }));
  s.Get(R"(/api/startserie/([^/]+))",
        handle([this, token](const Request& req) { return game_.StartSerie(token(req), req.matches[1]); }));
  s.Get(R"(/api/resetserie/([^/]+)/([^/]+)/([^/]+))", handle([this, token](const Request& req) {
          return game_.ResetSerie(token(req), req.matches[1], req.matches[2], req.matches[3]);
        }));
  s.Get(R"(/api/getstory/([^/]+))",
        handle([this, token](const Request& req) { return game_.GetStory(token(req), req.matches[1]); }));
  post(R"(/api/savedata/choice/?)",
       [this, token](const Request& req, const std::string& data) { return game_.SaveChoice(token(req), data); });
  post(R"(/api/savedata/payoutfit/?)",
       [this, token](const Request& req, const std::string& data) { return game_.PayOutfit(token(req), data); });
  post(R"(/api/buyoffer/?)",
       [this, token](const Request& req, const std::string& data) { return game_.BuyOffer(token(req), data); });
  s.Get(R"(/api/addpoint/?)",
        handle([this, token](const Request& req) { return game_.AddPoint(token(req), req.get_param_value("count")); }));
  s.Get(R"(/api/addcoins/?)",
        handle([this, token](const Request& req) { return game_.AddCoins(token(req), req.get_param_value("count")); }));
  s.Get(R"(/api/setplayerdata/?)", handle([this, token, provider](const Request& req) {
          std::string p = provider(req);
          return game_.LinkIdentity(token(req), p, req.get_param_value(p.c_str()));
        }));
  s.Get(R"(/api/restoreplayer/?)", handle([this, token, provider](const Request& req) {
          std::string p = provider(req);
          return game_.RestoreIdentity(token(req), p, req.get_param_value(p.c_str()));
        }));

  std::string contentRoot = settings_.contentFolder;
  s.Get(R"(/content/(.+))", [contentRoot](const Request& req, Response& res) {
    namespace fs = std::filesystem;
    std::string relative = req.matches[1];
    std::error_code ec;
    fs::path root = fs::canonical(contentRoot, ec);
    if (ec || !IsSafeRelativePath(relative)) return SendError(res, 404, "no such picture");
    fs::path file = fs::canonical(root / relative, ec);
    // Symbolic links may not lead out of the content folder either.
    std::string rootText = root.string() + "/";
    if (ec || file.string().compare(0, rootText.size(), rootText) != 0 || !fs::is_regular_file(file))
      return SendError(res, 404, "no such picture");
    auto size = fs::file_size(file, ec);
    auto mtime = fs::last_write_time(file, ec).time_since_epoch().count();
    if (ec) return SendError(res, 404, "no such picture");
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(mtime));
    res.set_header("ETag", etag);
    res.set_header("Cache-Control", "public, max-age=86400");
    if (req.get_header_value("If-None-Match") == etag) {
      res.status = 304;
      return;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    res.set_content(bytes.str(), MimeOf(file).c_str());
  });

  s.set_pre_routing_handler([](const Request&, Response&) {
    requestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    res.set_content(ErrorBody(res.status, StatusText(res.status)), kJson);
    return httplib::Server::HandlerResponse::Handled;
  }));
  s.set_exception_handler([](const Request& req, Response& res, std::exception_ptr) {
    LogError("request failed: " + req.method + " " + req.path);
    SendError(res, 500, "internal error");
  });
  // One line per request; the path only, so neither the token nor an assertion is written.
  s.set_logger([](const Request& req, const Response& res) {
    double ms = -1;
    if (requestStart != std::chrono::steady_clock::time_point{})
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart).count();
    requestStart = {};
    char line[160];
    std::snprintf(line, sizeof line, " %d %.2fms", res.status, ms);
    std::string path = req.path.size() > 300 ? req.path.substr(0, 300) + "..." : req.path;
    for (auto& c : path)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    Log("access " + req.method + " " + path + line);
  });
}

}  // namespace fw::gs
