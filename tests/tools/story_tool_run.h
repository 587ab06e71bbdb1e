#pragma once
// Runs this build's fablewick-story as a writer would, for the tests of tools/.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace fw::test {

struct ToolOutput {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output (and standard error when asked)
};

inline ToolOutput RunStoryTool(const std::vector<std::string>& args, bool withErrors = false) {
  auto quote = [](const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string command = quote(std::string(FW_BINARY_DIR) + "/bin/fablewick-story");
  for (const std::string& a : args) command += " " + quote(a);
  command += withErrors ? " 2>&1" : " 2>/dev/null";
  ToolOutput r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.out.append(buffer, n);
  int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

}  // namespace fw::test
