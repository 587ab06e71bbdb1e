/*
 * Keeps running totals in a single State and renders them on demand as text. The Count functions
 * take the State's mutex to update its maps and histograms, while database errors and open
 * connections are atomics changed without it. PrometheusText holds the same mutex for the whole
 * rendering, so the maps and histograms it writes belong to one moment. The totals live in memory
 * only and start from zero with the process.
 */
#include "metrics.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace fw::gs::metrics {

namespace {

constexpr std::array<double, 12> kLatencyBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                    0.1,   0.25,   0.5,   1,    2.5,   10};
constexpr std::array<double, 9> kGroupBuckets = {1, 2, 4, 8, 16, 32, 64, 128, 256};

template <std::size_t N>
struct Histogram {
  std::array<uint64_t, N> buckets{};  // counts of values at most each bound (not yet cumulative)
  uint64_t count = 0;
  double sum = 0;
  // A value goes into the first bucket whose bound it does not exceed: a group of 3 writes counts
  // under 4. A value above the last bound, such as 300 writes, enters no bucket and shows only in
  // count and sum.
  void Add(const std::array<double, N>& bounds, double v) {
    for (std::size_t i = 0; i < N; ++i)
      if (v <= bounds[i]) {
        ++buckets[i];
        break;
      }
    ++count;
    sum += v;
  }
};

struct State {
  // Guards the maps and the group histogram; the two atomics do not need it.
  std::mutex mutex;
  std::map<std::pair<std::string, int>, uint64_t> requests;
  std::map<std::string, Histogram<kLatencyBuckets.size()>> latency;
  std::map<std::string, uint64_t> refusals;
  Histogram<kGroupBuckets.size()> groups;
  std::atomic<uint64_t> databaseErrors{0};
  std::atomic<int64_t> connections{0};
};

// The static is built at the first call, which C++ makes thread-safe, so counting needs no set-up
// step.
State& S() {
  static State state;
  return state;
}

// Seventeen significant digits let a double be read back exactly, so 0.1 is written as
// 0.10000000000000001. The text also forms the le label, so another format would change the
// identity of the bucket series.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

template <std::size_t N>
void WriteHistogram(std::string& out, const std::string& name, const std::string& labels,
                    const std::array<double, N>& bounds, const Histogram<N>& h) {
  // The format wants cumulative buckets: one value each in the first and third bucket is written
  // as 1, 1, 2 and so on.
  uint64_t running = 0;
  std::string sep = labels.empty() ? "" : ",";
  for (std::size_t i = 0; i < N; ++i) {
    running += h.buckets[i];
    out += name + "_bucket{" + labels + sep + "le=\"" + Number(bounds[i]) + "\"} " + std::to_string(running) + "\n";
  }
  // Uses count, not the running sum, because values above the last bound are in no bucket.
  out += name + "_bucket{" + labels + sep + "le=\"+Inf\"} " + std::to_string(h.count) + "\n";
  std::string braces = labels.empty() ? "" : "{" + labels + "}";
  out += name + "_sum" + braces + " " + Number(h.sum) + "\n";
  out += name + "_count" + braces + " " + std::to_string(h.count) + "\n";
}

}  // namespace

void CountRequest(std::string_view endpoint, int status, double seconds) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  std::string key(endpoint);
  // Both entries change under one lock, so an endpoint's requests over all statuses add up to its
  // latency count.
  ++s.requests[{key, status}];
  s.latency[key].Add(kLatencyBuckets, seconds);
}

void CountRefusal(std::string_view reason) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  ++s.refusals[std::string(reason)];
}

void CountDatabaseError() { ++S().databaseErrors; }

void CountCommitGroup(std::size_t writes) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.groups.Add(kGroupBuckets, static_cast<double>(writes));
}

void ConnectionOpened() { ++S().connections; }
void ConnectionClosed() { --S().connections; }

// Expects the path without its query. The result holds only lower-case letters, digits, '_' and
// '/', so it can stand in a quoted label unescaped. "/api/GetStory" and "/healthz/" both become
// "other".
std::string EndpointOf(std::string_view path) {
  for (std::string_view exact : {"/healthz", "/readyz", "/metrics"})
    if (path == exact) return std::string(exact);
  if (path.rfind("/content/", 0) == 0) return "/content";
  if (path.rfind("/api/", 0) == 0) {
    std::string_view rest = path.substr(5);
    std::string_view name = rest.substr(0, rest.find('/'));
    bool plain = !name.empty() && name.size() <= 32;
    for (char c : name) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (plain) return "/api/" + std::string(name);
  }
  return "other";
}

std::string PrometheusText() {
  State& s = S();
  std::string out;
  std::lock_guard lock(s.mutex);
  out += "# HELP fablewick_requests_total Requests answered, by endpoint and status.\n";
  out += "# TYPE fablewick_requests_total counter\n";
  for (const auto& [key, n] : s.requests)
    out += "fablewick_requests_total{endpoint=\"" + key.first + "\",status=\"" + std::to_string(key.second) + "\"} " +
           std::to_string(n) + "\n";
  out += "# HELP fablewick_request_seconds Time from the request line to the answer, by endpoint.\n";
  out += "# TYPE fablewick_request_seconds histogram\n";
  for (const auto& [endpoint, h] : s.latency)
    WriteHistogram(out, "fablewick_request_seconds", "endpoint=\"" + endpoint + "\"", kLatencyBuckets, h);
  out += "# HELP fablewick_open_connections Client connections open now.\n";
  out += "# TYPE fablewick_open_connections gauge\n";
  out += "fablewick_open_connections " + std::to_string(s.connections.load()) + "\n";
  out += "# HELP fablewick_commit_group_writes Writes that shared one commit.\n";
  out += "# TYPE fablewick_commit_group_writes histogram\n";
  WriteHistogram(out, "fablewick_commit_group_writes", "", kGroupBuckets, s.groups);
  out += "# HELP fablewick_database_errors_total Database calls that failed.\n";
  out += "# TYPE fablewick_database_errors_total counter\n";
  out += "fablewick_database_errors_total " + std::to_string(s.databaseErrors.load()) + "\n";
  out += "# HELP fablewick_refusals_total Requests and connections turned away, by reason.\n";
  out += "# TYPE fablewick_refusals_total counter\n";
  for (const auto& [reason, n] : s.refusals)
    out += "fablewick_refusals_total{reason=\"" + reason + "\"} " + std::to_string(n) + "\n";
  return out;
}

}  // namespace fw::gs::metrics
