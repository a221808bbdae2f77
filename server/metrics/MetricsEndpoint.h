#pragma once

#include "server/http/ServerRequest.h"
#include "server/metrics/ServerMetrics.h"
#include "server/store/RegistrationWriter.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

inline constexpr std::string_view MetricsPath = "/metrics";

// Answers the metrics listener: GET or HEAD /metrics with every figure, 404 for another path, 405 for another
// method. The deliveries' figures come from the store, asked on the writer's thread so that no question runs
// beside a transaction, at most once for the scrapes that arrive while it runs; a scrape waits for the answer at
// most `storeWait`, and without one it shows the other figures. An answer serves the scrapes of the next second
// too: counting the deliveries due reads each of them, tens of milliseconds for a hundred thousand, which the
// registrations behind it wait for.
class MetricsEndpoint {
public:
    using Now = std::function<ServerMetrics::Now()>;

    MetricsEndpoint(const ServerMetrics& metrics, RegistrationWriter& writer, Now now,
                    boost::asio::any_io_executor timers, std::chrono::milliseconds storeWait = std::chrono::seconds(2));
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    void handle(const ServerRequest& request, const std::function<void(ServerResponse)>& respond);

private:
    struct Scrape;
    struct StoreAnswer {
        std::chrono::steady_clock::time_point at;
        std::optional<DeliveryFigures> deliveries;
        std::optional<ConnectionPoolFigures> pool;
    };
    static constexpr auto AnswerKept = std::chrono::seconds(1);

    void scrape(const std::function<void(ServerResponse)>& respond);
    void askStore();

    const ServerMetrics& metrics_;
    RegistrationWriter& writer_;
    const Now now_;
    const boost::asio::any_io_executor timers_;
    const std::chrono::milliseconds storeWait_;
    std::mutex mutex_;
    bool asking_ = false;
    std::vector<std::shared_ptr<Scrape>> waiting_;
    std::optional<StoreAnswer> lastAnswer_;
};
