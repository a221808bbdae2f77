#pragma once

#include "tests/support/server/ChildProcess.h"

#include <memory>
#include <optional>
#include <string>

// Debian's Prometheus run by the test: its configuration and data in `folder`, scraping the metrics of a server
// on 127.0.0.1 at `targetPort` every second as the job "kundregistrering-server", its own web API on a free port
// of 127.0.0.1.
class PrometheusServer {
public:
    PrometheusServer(const std::string& folder, int targetPort);
    // Stops it as its service would, so that it closes its data.
    ~PrometheusServer();
    PrometheusServer(const PrometheusServer&) = delete;
    PrometheusServer& operator=(const PrometheusServer&) = delete;

    // The value of the first series that `expression` gives now, through the HTTP API; nothing while none.
    std::optional<double> query(const std::string& expression) const;

private:
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};
