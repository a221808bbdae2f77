// The registration server's answer to a registration while 1,000 connections that send nothing are held
// open, against its answer with none open.
#include "bench/support/FigureRows.h"
#include "bench/support/Repeated.h"

#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/IdleConnections.h"
#include "tests/support/server/RunningServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>

namespace {

// A cap on the whole transfer, so a server stalled by the held connections makes the post fail
// instead of hanging the benchmark.
constexpr long GiveUpAfterMs = 30000;

// True only when the transfer completed and the status was 200; the write callback swallows the
// body so libcurl does not print it to stdout.
bool postRegistration(const std::string& url)
{
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "Tagare=%C5sa&Email=kund%40exempel.se");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, GiveUpAfterMs);
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    long status = 0;
    // The && chain reads the status only after a completed transfer, so a failed perform leaves it
    // 0.
    const bool answered = curl_easy_perform(easy) == CURLE_OK &&
                          curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    curl_easy_cleanup(easy);
    return answered;
}

// Each repetition opens the idle connections afresh, then times one registration.
void BM_RegistrationBesideIdleConnections(benchmark::State& state)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CurrentTemporaryDirectory directory;
    RunningServer server((directory.path() / "registrations.db").string());
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/Morkel.asp";
    for (auto _ : state) {
        // The idle connections exist only for this iteration and are opened before the clock
        // starts, so only the registration itself is timed.
        const IdleConnections idle(server.port(), std::size_t(state.range(0)));
        const auto start = std::chrono::steady_clock::now();
        if (!postRegistration(url)) {
            state.SkipWithError("no answer within the time the client waits");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
// One manually timed iteration per repetition: Arg 0 gives the baseline with no connections held,
// Arg 1000 the figure beside them.
BENCHMARK(BM_RegistrationBesideIdleConnections)->Arg(0)->Arg(1000)->Iterations(1)->UseManualTime()->Apply(repeated);

// The rows of the table.
[[maybe_unused]] const bool rows = addFigureRows({
    {"server answer, 1,000 idle connections (ms)", timeOf("BM_RegistrationBesideIdleConnections/1000", Milliseconds),
     timeOf("BM_RegistrationBesideIdleConnections/0", Milliseconds), "ours <= 1000 ms"},
});

} // namespace
