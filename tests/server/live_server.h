#pragma once
// A real fablewick-server for the client's integration tests: `init` in a temporary folder (which
// makes its own throwaway CA), the walk fixture book imported, `serve` on a free loopback port.
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/json_record.h"
#include "support/tls_fixture.h"

namespace fw::test {

class LiveServer {
 public:
  LiveServer();  // init and import; fails the test program on an error
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  void Start();  // serves; returns once the server listens
  void Stop();

  const std::string& base() const { return base_; }  // https://127.0.0.1:PORT
  std::string ca() const { return dir_.path() + "/srv/ca.pem"; }
  // `fablewick-server player DIR show DEVICE` as JSON.
  Json Player(const std::string& device) const;

  static std::string Program();
  // Runs the server program; returns its exit status and its output.
  static int Run(const std::vector<std::string>& args, std::string* output = nullptr);

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string base_;
};

}  // namespace fw::test
