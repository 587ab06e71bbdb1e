/*
 * Plays the server's half of one SMTP conversation on a background thread. The constructor listens
 * on a free loopback port and starts Serve, which takes a single connection and either swallows
 * its input or answers command by command, moving to TLS at STARTTLS. What the client sent is left
 * in the public fields, and the destructor unblocks the thread before joining it.
 */
#include "support/fake_smtp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace fw::test {

FakeSmtp::FakeSmtp(const TlsFiles& tls, bool offerStartTls, bool stall)
    : tls_(tls), offerStartTls_(offerStartTls), stall_(stall) {
  // The client may hang up before reading a last reply; that write must fail, not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener_, 1);
  // The zeroed address asked for port 0, so the system chose a free one; it has to be read back.
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

// Shutting the sockets down wakes a thread blocked in accept or read. The listener is closed only
// after the join, while nothing uses it.
FakeSmtp::~FakeSmtp() {
  shutdown(listener_, SHUT_RDWR);
  if (int fd = connection_; fd >= 0) shutdown(fd, SHUT_RDWR);
  thread_.join();
  close(listener_);
}

void FakeSmtp::Serve() {
  int fd = accept(listener_, nullptr, nullptr);
  if (fd < 0) return;
  connection_ = fd;
  accepted = true;
  if (stall_) {
    char chunk[4096];
    while (read(fd, chunk, sizeof chunk) > 0) {
    }
    clientLeft = true;
    connection_ = -1;
    close(fd);
    return;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(ctx, tls_.serverCert.c_str());
  SSL_CTX_use_PrivateKey_file(ctx, tls_.serverKey.c_str(), SSL_FILETYPE_PEM);
  SSL* ssl = nullptr;
  std::string buffer;
  auto send = [&](const std::string& s) {
    if (ssl)
      SSL_write(ssl, s.data(), static_cast<int>(s.size()));
    else
      (void)!write(fd, s.data(), s.size());
  };
  // One read may bring several lines or half of one. With "a\r\nb" buffered, "a" is returned and
  // "b" waits for the next call.
  auto readLine = [&](std::string& line) {
    while (true) {
      std::size_t eol = buffer.find("\r\n");
      if (eol != std::string::npos) {
        line = buffer.substr(0, eol);
        buffer.erase(0, eol + 2);
        return true;
      }
      char chunk[4096];
      int n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : static_cast<int>(read(fd, chunk, sizeof chunk));
      if (n <= 0) return false;
      buffer.append(chunk, n);
    }
  };
  send("220 fake ESMTP\r\n");
  std::string line;
  bool inData = false;
  while (readLine(line)) {
    if (inData) {
      if (line == ".") {
        inData = false;
        gotMail = true;
        send("250 queued\r\n");
      } else {
        data += line + "\n";
      }
      continue;
    }
    std::string verb = line.substr(0, line.find(' '));
    if (verb == "EHLO") {
      send(std::string("250-fake\r\n") + (offerStartTls_ && !ssl ? "250-STARTTLS\r\n" : "") + "250 AUTH PLAIN\r\n");
    } else if (verb == "STARTTLS") {
      send("220 go ahead\r\n");
      // The go-ahead had to leave in plain text: once ssl is set, send and readLine use TLS.
      ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) break;
    } else if (verb == "AUTH") {
      auth = line;
      // A bare AUTH PLAIN gets an empty challenge, and the next line is taken as the credentials.
      if (line == "AUTH PLAIN") {  // credentials follow on their own line
        send("334 \r\n");
        if (!readLine(line)) break;
      }
      send("235 ok\r\n");
    } else if (verb == "MAIL" || verb == "RCPT") {
      send("250 ok\r\n");
    } else if (verb == "DATA") {
      tlsBeforeData = ssl != nullptr;
      inData = true;
      send("354 go\r\n");
    } else if (verb == "QUIT") {
      send("221 bye\r\n");
      break;
    } else {
      send("502 no\r\n");
    }
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  SSL_CTX_free(ctx);
  connection_ = -1;
  close(fd);
}

}  // namespace fw::test
