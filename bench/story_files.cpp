// Writes a generated series for the measuring scripts: bench_story_files STEPS OUT_DIR writes
// OUT_DIR/series.json (the document) and OUT_DIR/taps.txt (one tap per step, more than any
// reading needs; the tool stops reading at the end of the series).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/json_record.h"
#include "story_generate.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bench_story_files STEPS OUT_DIR\n";
    return 2;
  }
  const int steps = std::atoi(argv[1]);
  if (steps < 2) {
    std::cerr << "bench_story_files: STEPS must be 2 or more\n";
    return 2;
  }
  const std::string dir = argv[2];
  std::ofstream(dir + "/series.json", std::ios::binary) << fw::ToJsonText(fw::tool::GenerateSeries(steps));
  std::ofstream taps(dir + "/taps.txt", std::ios::binary);
  for (int i = 0; i < steps; ++i) taps << "tap\n";
  return taps ? 0 : 1;
}
