// What a monitoring system's scrapes cost the customers: registrations answered per second to 8 clients while
// the metrics are scraped every 100 ms, against the same with none scraped; and, to tell the metrics' cost from
// the scraping client's on a shared machine, while the public port's 404 for /metrics is fetched as often. They
// are taken in turns (none, scraped, fetched, fetched, scraped, none) on one server, so that each sees the same
// load and the same growth of the database. The counting itself runs in all: it is always on.
#include "bench/server/RegistrationRate.h"
#include "bench/support/FigureRows.h"
#include "bench/support/Repeated.h"

#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/RunningServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int Clients = 8;
constexpr auto Turn = 3s;
constexpr auto ScrapeInterval = 100ms;

// Fetches /metrics every ScrapeInterval until it goes, counting the pages answered `expected`.
class Scraper {
public:
    Scraper(int port, long expected)
        : expected_(expected),
          thread_([this, url = "http://127.0.0.1:" + std::to_string(port) + "/metrics"] { run(url); })
    {
    }
    ~Scraper()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        thread_.join();
    }
    Scraper(const Scraper&) = delete;
    Scraper& operator=(const Scraper&) = delete;

    long pages() const { return pages_; }
    long failed() const { return failed_; }

private:
    void run(const std::string& url)
    {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION,
            +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
        std::unique_lock lock(mutex_);
        for (auto next = std::chrono::steady_clock::now(); !stopping_; next += ScrapeInterval) {
            lock.unlock();
            long status = 0;
            if (curl_easy_perform(easy) == CURLE_OK)
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            ++(status == expected_ ? pages_ : failed_);
            lock.lock();
            stop_.wait_until(lock, next + ScrapeInterval, [this] { return stopping_; });
        }
        curl_easy_cleanup(easy);
    }

    const long expected_;
    std::atomic<long> pages_{0};
    std::atomic<long> failed_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

enum class Fetched { None, Metrics, PublicNotFound };

// One turn: the rate while `fetched` is fetched every ScrapeInterval.
double turn(const RunningServer& server, Fetched fetched)
{
    std::optional<Scraper> scraper;
    if (fetched == Fetched::Metrics)
        scraper.emplace(server.metricsPort(), 200);
    else if (fetched == Fetched::PublicNotFound)
        scraper.emplace(server.port(), 404);
    const double rate = registrationsPerSecond(server.port(), Clients, Turn);
    if (scraper && (scraper->failed() != 0 || scraper->pages() < Turn / ScrapeInterval / 2))
        throw std::runtime_error("the metrics were not scraped every 100 ms");
    return rate;
}

void BM_RegistrationsWhileScraped(benchmark::State& state)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto _ : state)
        try {
            CurrentTemporaryDirectory directory;
            // 8 clients from one address, which the limits on a client would turn away.
            RunningServer server((directory.path() / "registrations.db").string(), {.clients = ClientLimits::none()});
            std::map<Fetched, double> rate;
            for (const Fetched fetched : {Fetched::None, Fetched::PublicNotFound, Fetched::Metrics, Fetched::Metrics,
                                          Fetched::PublicNotFound, Fetched::None})
                rate[fetched] += turn(server, fetched) / 2;
            state.counters["none_per_s"] = rate[Fetched::None];
            state.counters["scraped_per_s"] = rate[Fetched::Metrics];
            state.counters["not_found_per_s"] = rate[Fetched::PublicNotFound];
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
}
BENCHMARK(BM_RegistrationsWhileScraped)->Iterations(1)->Apply(repeated);

// The rows of the table.
[[maybe_unused]] const bool rows = addFigureRows({
    {"server, registrations/s, metrics scraped every 100 ms",
     counterOf("BM_RegistrationsWhileScraped", "scraped_per_s"),
     counterOf("BM_RegistrationsWhileScraped", "none_per_s"), ">= 0.97"},
    {"  the same fetching a 404 as often: the scraping client's cost",
     counterOf("BM_RegistrationsWhileScraped", "not_found_per_s"),
     counterOf("BM_RegistrationsWhileScraped", "none_per_s"), "(reference)"},
});

} // namespace
