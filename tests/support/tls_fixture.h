#pragma once
// Test support: a throwaway certificate authority and an HTTPS server on an ephemeral loopback port.
//
//   fw::test::TempDir dir;
//   fw::test::TlsFiles tls = fw::test::MakeTestCertificates(dir.path());
//   fw::test::TlsServer server(tls);
//   server.http().Get("/hi", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain");
//   }); server.Start();
//   // client: CA file tls.caCert, base URL server.BaseUrl() ("https://127.0.0.1:PORT")
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fw::test {

// A fresh folder under the system temp folder, removed with everything in it on destruction.
// A loopback port that nothing listens on now (bound, read, closed).
int FreeLoopbackPort();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct TlsFiles {
  std::string caCert;      // PEM: the throwaway CA that clients trust
  std::string caKey;       // PEM
  std::string serverCert;  // PEM: leaf signed by the CA
  std::string serverKey;   // PEM
};

// Writes ca.pem, ca.key, server.pem and server.key into `dir`. The leaf names `hosts` in its
// subject alternative names (entries that parse as IPv4/IPv6 addresses become IP names).
// Aborts the test program on an OpenSSL failure.
TlsFiles MakeTestCertificates(const std::string& dir,
                              const std::vector<std::string>& hosts = {"127.0.0.1", "localhost"});

// An httplib::SSLServer serving on 127.0.0.1 at an ephemeral port from a background thread.
// Register handlers on http() before Start().
class TlsServer {
 public:
  explicit TlsServer(const TlsFiles& files);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  httplib::SSLServer& http() { return *server_; }
  // Binds and starts serving; returns the port (connections are accepted from return on).
  int Start();
  void Stop();
  int port() const { return port_; }
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace fw::test
