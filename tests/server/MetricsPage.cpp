/*
 * Fetches a server's metrics page over HTTP and reads single values from its text; scrape returns
 * the page body, and valueOf then searches that text line by line.
 */
#include "tests/server/MetricsPage.h"

#include <httplib.h>

#include <sstream>

namespace metrics_page {

std::string scrape(int port)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(30));
    const auto result = client.Get("/metrics");
    return result && result->status == 200 ? result->body : std::string();
}

std::optional<double> valueOf(const std::string& page, const std::string& series)
{
    std::istringstream lines(page);
    // A line matches only when the series is followed directly by a space, so "x" does not match
    // "x_total 3" and no prefix of a longer name matches.
    for (std::string line; std::getline(lines, line);)
        if (line.size() > series.size() && line.starts_with(series) && line[series.size()] == ' ')
            return std::stod(line.substr(series.size() + 1));
    return std::nullopt;
}

} // namespace metrics_page
