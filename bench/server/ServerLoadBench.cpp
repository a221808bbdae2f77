// The registration server as a vendor runs it: a registration's answer while a listing is held open by a
// reader that does not read, and registrations from 8 clients at once with and without a delivery command
// run for each, each beside the same without.
#include "bench/server/EightClients.h"
#include "bench/server/RegistrationClient.h"
#include "bench/support/FigureRows.h"
#include "bench/support/Repeated.h"

#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/RunningServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A listing stopped in the middle of its rows, as one left open in a pager: its read stays open until released.
class ListingHeldOpen {
public:
    explicit ListingHeldOpen(const std::string& database)
        : reader_([this, database] {
              const SqliteStore store(database, RegistrationStore::Purpose::Listing);
              store.each({}, [this](const ReceivedRegistration&) {
                  std::unique_lock lock(mutex_);
                  reading_ = true;
                  changed_.notify_all();
                  changed_.wait(lock, [this] { return released_; });
              });
          })
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reading_; });
    }
    ~ListingHeldOpen()
    {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        reader_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reading_ = false;
    bool released_ = false;
    std::thread reader_;
};

void BM_RegistrationBesideOpenListing(benchmark::State& state)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CurrentTemporaryDirectory directory;
    const std::string database = (directory.path() / "registrations.db").string();
    // One client posting as fast as it can, a load no customer makes: no limits on a client.
    RunningServer server(database, {.clients = ClientLimits::none()});
    RegistrationClient client(server.port());
    client.post();
    std::unique_ptr<ListingHeldOpen> listing;
    if (state.range(0))
        listing = std::make_unique<ListingHeldOpen>(database);
    for (auto _ : state)
        if (!client.post()) {
            state.SkipWithError("a registration was not answered 200");
            break;
        }
}
BENCHMARK(BM_RegistrationBesideOpenListing)->Arg(0)->Arg(1)->UseRealTime()->MinTime(1.0)->Apply(repeated);

void BM_EightClients(benchmark::State& state)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto _ : state) {
        CurrentTemporaryDirectory directory;
        ServerSettings settings;
        settings.clients = ClientLimits::none(); // 8 clients from one address, 100 registrations each
        if (state.range(0))
            settings.delivery.command = "cat > /dev/null";
        RunningServer server((directory.path() / "registrations.db").string(), settings);
        measureEightClients(state, {server.port()});
    }
}
BENCHMARK(BM_EightClients)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Apply(repeated);

// The rows of the table.
[[maybe_unused]] const bool rows = addFigureRows({
    {"server answer, a listing held open (ms)", timeOf("BM_RegistrationBesideOpenListing/1", Milliseconds),
     timeOf("BM_RegistrationBesideOpenListing/0", Milliseconds), "<= 1.10"},
    {"server, 8 clients, delivering each (ms/reg.)", timeOf("BM_EightClients/1", Milliseconds),
     timeOf("BM_EightClients/0", Milliseconds), "<= 1.10"},
    {"server, 8 clients, answer p99; floor: median (ms)", counterOf("BM_EightClients/0", "p99_ms"),
     counterOf("BM_EightClients/0", "median_ms"), "(p99 / median)"},
});

} // namespace
