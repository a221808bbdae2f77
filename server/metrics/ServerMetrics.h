#pragma once

#include "server/delivery/Deliverer.h"
#include "server/http/HttpConnection.h"
#include "server/http/Refusal.h"
#include "server/store/RegistrationStore.h"
#include "server/store/RegistrationWriter.h"

#include <prometheus/counter.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The server's figures for a monitoring system, in Prometheus' text format. Every series exists from the start
// with a fixed set of labels, none of them from what a client sends, so that the number of series stays the same
// whatever the traffic. Counting is an atomic addition that takes no lock: requests and refusals are counted on
// the event loop's threads, commits on the writer's and deliveries on the deliverer's.
class ServerMetrics {
public:
    // The status codes the server answers with, each a series of its own; any other is counted as "other".
    static constexpr std::array<int, 9> Statuses = {200, 400, 404, 405, 408, 413, 429, 500, 503};

    ServerMetrics();
    ServerMetrics(const ServerMetrics&) = delete;
    ServerMetrics& operator=(const ServerMetrics&) = delete;

    void answered(int status);
    void refused(Refusal why);
    void committed(const RegistrationWriter::Committed& commit);
    void attempted(const DeliveryAttempt& attempt);

    // What a scrape reads as it stands at that moment, besides the counters.
    struct Now {
        const ConnectionFigures* connections = nullptr;
        std::size_t waiting = 0;      // registrations waiting to be stored
        std::size_t waitingBytes = 0; // their values' bytes, which the server holds too
        std::optional<std::uint64_t> bodyBudget;
        std::optional<DeliveryFigures> deliveries; // nothing when the store did not answer in time
        std::optional<ConnectionPoolFigures> pool;
    };
    // Every figure in the text exposition format, version 0.0.4.
    std::string exposition(const Now& now) const;

private:
    std::shared_ptr<prometheus::Registry> registry_;
    std::vector<std::pair<int, prometheus::Counter*>> answered_;
    prometheus::Counter* answeredOther_;
    std::vector<prometheus::Counter*> refused_; // by Refusal
    prometheus::Counter* stored_;
    prometheus::Counter* storedBytes_;
    prometheus::Histogram* commitSeconds_;
    prometheus::Histogram* commitRegistrations_;
    std::vector<prometheus::Counter*> attempts_; // by DeliveryAttempt::Outcome
    prometheus::Histogram* commandSeconds_;
};
