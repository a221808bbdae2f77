// Registrations answered per second to 8 clients while 100 connections trickle a request's header, a byte every
// 2 s, against the same with none. The two are taken in turns (none, beside, beside, none) on one server, so
// that both see the same load of a shared machine and the same growth of the database.
#include "bench/server/RegistrationRate.h"
#include "bench/support/FigureRows.h"
#include "bench/support/Repeated.h"

#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/RunningServer.h"
#include "tests/support/server/TricklingConnections.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr int Clients = 8;
constexpr std::size_t Tricklers = 100;
// Each turn ends well before the tricklers' header time (10 s) is up, so that they stay open throughout.
constexpr auto Turn = 3s;

const std::string TrickledHeader = "POST /Morkel.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 36\r\n\r\n";

// One turn: the rate, beside tricklers or not.
double turn(int port, bool besideTricklers)
{
    std::optional<TricklingConnections> tricklers;
    if (besideTricklers)
        tricklers.emplace(port, Tricklers, TrickledHeader, 2s);
    const double rate = registrationsPerSecond(port, Clients, Turn);
    if (tricklers && tricklers->heardFrom() != 0)
        throw std::runtime_error("the server answered a trickler before the turn ended");
    return rate;
}

void BM_RegistrationsBesideTricklers(benchmark::State& state)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto _ : state)
        try {
            CurrentTemporaryDirectory directory;
            // Registrations as fast as one address sends them: no limits on a client.
            RunningServer server((directory.path() / "registrations.db").string(), {.clients = ClientLimits::none()});
            double alone = 0, beside = 0;
            for (const bool besideTricklers : {false, true, true, false})
                (besideTricklers ? beside : alone) += turn(server.port(), besideTricklers) / 2;
            state.counters["alone_per_s"] = alone;
            state.counters["beside_per_s"] = beside;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
}
BENCHMARK(BM_RegistrationsBesideTricklers)->Iterations(1)->Apply(repeated);

// The rows of the table.
[[maybe_unused]] const bool rows = addFigureRows({
    {"server, registrations/s beside 100 tricklers", counterOf("BM_RegistrationsBesideTricklers", "beside_per_s"),
     counterOf("BM_RegistrationsBesideTricklers", "alone_per_s"), ">= 0.90"},
});

} // namespace
