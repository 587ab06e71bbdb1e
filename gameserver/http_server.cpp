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
#include "router.h"

namespace fw::gs {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

thread_local std::chrono::steady_clock::time_point requestStart{};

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
  router_ = std::make_unique<Router>(game_, settings_.contentFolder);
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
  using httplib::Response;
  auto& s = *server_;
  auto toRequest = [](const httplib::Request& req) {
    Request r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.params) r.query.emplace(k, v);
    for (const auto& [k, v] : req.headers) {
      std::string name = k;
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers.emplace(name, v);
    }
    return r;
  };
  auto send = [](Response& res, const fw::gs::Response& r) {
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k.c_str(), v);
    if (!r.file.empty()) {
      std::ifstream in(r.file, std::ios::binary);
      std::string bytes(r.fileLength, '\0');
      in.seekg(static_cast<std::streamoff>(r.fileOffset));
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      res.set_content(bytes, r.contentType.c_str());
    } else if (!r.contentType.empty()) {
      res.set_content(r.body, r.contentType.c_str());
    }
  };
  s.Get(".*", [this, toRequest, send](const httplib::Request& req, Response& res) {
    send(res, router_->Route(toRequest(req)));
  });
  s.Post(".*",
         [this, toRequest, send](const httplib::Request& req, Response& res, const httplib::ContentReader& reader) {
           Request r = toRequest(req);
           if (auto refused = router_->Precheck(r)) return send(res, *refused);
           std::string data;
           if (!ReadFormField(req, res, reader, "data", data))
             return send(res, ErrorResponse(res.status < 400 ? 400 : res.status));
           r.headers["content-type"] = "application/x-www-form-urlencoded";
           r.body = "data=" + httplib::detail::encode_query_param(data);
           send(res, router_->Route(r));
         });

  s.set_pre_routing_handler([](const httplib::Request&, Response&) {
    requestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    res.set_content(ErrorResponse(res.status).body, kJson);
    return httplib::Server::HandlerResponse::Handled;
  }));
  s.set_exception_handler([](const httplib::Request& req, Response& res, std::exception_ptr) {
    LogError("request failed: " + LogEscape(req.method, 16) + " " + LogEscape(req.path));
    res.status = 500;
    res.set_content(ErrorResponse(500).body, kJson);
  });
  // One line per request; the path only, so neither the token nor an assertion is written.
  s.set_logger([](const httplib::Request& req, const Response& res) {
    double ms = -1;
    if (requestStart != std::chrono::steady_clock::time_point{})
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart).count();
    requestStart = {};
    char line[160];
    std::snprintf(line, sizeof line, " %d %.2fms", res.status, ms);
    std::string path =
        req.path.rfind("/api/gettoken/", 0) == 0 ? std::string("/api/gettoken/<device>") : LogEscape(req.path);
    Log("access " + LogEscape(req.method, 16) + " " + path + line);
  });
}

}  // namespace fw::gs
