#pragma once
// The numbers a writer balances a series by: the ways from the first step to each end, the hearts
// a reading costs on its cheapest and dearest way, and the variables written but never read or
// read but never written.
#include <cstdint>
#include <string>
#include <vector>

#include "wire/list_story.h"

namespace fw::tool {

struct EndStats {
  int32_t step = 0;
  uint64_t paths = 0;  // saturates at the largest value
  int64_t fewestHearts = 0;
  int64_t mostHearts = 0;
};

struct VariableUse {
  int32_t variable = 0;
  std::string name;            // Set.Name
  std::vector<int32_t> steps;  // where it is written (never read) or read (never written)
};

struct SeriesStats {
  std::size_t steps = 0;
  bool loops = false;    // some steps lead back to themselves: ways are counted without repeating a step
  bool complete = true;  // false when counting stopped at its bound (the counts are then lower bounds)
  std::vector<EndStats> ends;
  int64_t fewestHearts = 0, mostHearts = 0;
  std::vector<int32_t> cheapestPaid, dearestPaid;  // the paid answers on those ways
  bool reachesEnd = false;
  int64_t outfitHearts = 0;  // every paid outfit of every dressing room, bought once
  std::vector<int32_t> dressingSteps;
  std::vector<VariableUse> setNeverRead, readNeverSet, statsNeverTested;
};

SeriesStats StatsOf(const ListStory& document);
std::string FormatStats(const ListStory& document, const SeriesStats& stats);

}  // namespace fw::tool
