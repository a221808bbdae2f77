#pragma once

#include <optional>
#include <string>

// The metrics page of a server on 127.0.0.1, as Prometheus scrapes it.
namespace metrics_page {

// GET /metrics at `port`: the page, or "" when no 200 came.
std::string scrape(int port);

// The value of one series, named as the page writes it ("name" or "name{label=\"value\"}"), or nothing when the
// page lacks it.
std::optional<double> valueOf(const std::string& page, const std::string& series);

} // namespace metrics_page
