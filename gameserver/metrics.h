#pragma once
// The server's counters for /metrics, in the Prometheus text format. Process-wide: the front, the
// router and the stores count into them from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace fw::gs::metrics {

// One answered request: the endpoint as a bounded label (see EndpointOf), its status and how long
// it took from its request line to its answer.
void CountRequest(std::string_view endpoint, int status, double seconds);
// A request or connection turned away: "connection_limit", "rate_limit", "body_too_large",
// "database_unavailable", ...
void CountRefusal(std::string_view reason);
void CountDatabaseError();
// The number of writes that shared one commit.
void CountCommitGroup(std::size_t writes);
void ConnectionOpened();
void ConnectionClosed();

// "/api/getstory/12" -> "/api/getstory", "/content/a/b.png" -> "/content": few enough for labels.
std::string EndpointOf(std::string_view path);
std::string PrometheusText();

}  // namespace fw::gs::metrics
