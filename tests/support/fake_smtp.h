#pragma once
// A one-connection SMTP server on loopback for the mail service's and the log mailer's tests:
// offers STARTTLS (or not), accepts any AUTH, and records the message it was given. A stalling
// one accepts the connection and then says nothing until the client goes.
//
//   fw::test::FakeSmtp server(tls, /*offerStartTls=*/true);
//   // send to "127.0.0.1:" + std::to_string(server.port()), then look at server.data
#include <atomic>
#include <string>
#include <thread>

#include "support/tls_fixture.h"

namespace fw::test {

class FakeSmtp {
 public:
  FakeSmtp(const TlsFiles& tls, bool offerStartTls, bool stall = false);
  ~FakeSmtp();
  FakeSmtp(const FakeSmtp&) = delete;
  FakeSmtp& operator=(const FakeSmtp&) = delete;

  int port() const { return port_; }
  std::string data;            // the message text between DATA and the final dot
  std::string auth;            // the AUTH line
  bool tlsBeforeData = false;  // the message travelled inside TLS
  bool gotMail = false;
  std::atomic<bool> accepted = false;    // a client connected
  std::atomic<bool> clientLeft = false;  // ... and closed its end (stalling server)

 private:
  void Serve();

  TlsFiles tls_;
  bool offerStartTls_;
  bool stall_;
  int listener_ = -1;
  std::atomic<int> connection_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace fw::test
