// How long the event loop stalls while a request waits on a slow server: the largest gap between two runs
// of a 1 ms timer, while the program's request waits and while a blocking libcurl call waits. Per request
// the largest gap is taken; the median of those is the stall, the worst also shows the machine's own noise.
#include "bench/support/FigureRows.h"
#include "bench/support/Median.h"
#include "bench/support/Repeated.h"

#include "qt/HttpControl.h"
#include "tests/support/http/LoopbackServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

constexpr std::chrono::milliseconds ServerDelay{100};
constexpr std::string_view Body = "Tagare=Lilla+Verkstaden&Email=asa.oberg%40verkstaden.example";

// Runs `wait` with a 1 ms timer going; returns the largest time in ms between two of its runs, counting
// from the start of the wait to the moment the event loop gets control back after it.
double largestTimerGap(const std::function<void()>& wait)
{
    QElapsedTimer clock;
    qint64 last = 0, largest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        largest = std::max(largest, now - last);
        last = now;
    });
    ticker.start(1);
    clock.start();
    wait();
    QCoreApplication::processEvents();
    largest = std::max(largest, clock.nsecsElapsed() - last);
    return double(largest) / 1e6;
}

void measureStall(benchmark::State& state, const std::function<void(const std::string& url)>& request)
{
    LoopbackServer server(LoopbackServer::answeringAfter(ServerDelay, "Tack!"));
    const std::string url = "http://" + server.host() + "/Morkel.asp";
    std::vector<double> gaps;
    for (auto _ : state)
        gaps.push_back(largestTimerGap([&] { request(url); }));
    state.counters["gap_ms"] = median(gaps);
    state.counters["worst_gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
}

void BM_WaitInEventLoop(benchmark::State& state)
{
    HttpControl http;
    measureStall(state, [&](const std::string& url) {
        http.setURL(url);
        http.request(Body);
    });
}
BENCHMARK(BM_WaitInEventLoop)->Unit(benchmark::kMillisecond)->Apply(repeated);

void BM_WaitBlocking(benchmark::State& state)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    measureStall(state, [](const std::string& url) {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, Body.data());
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
    });
}
BENCHMARK(BM_WaitBlocking)->Unit(benchmark::kMillisecond)->Apply(repeated);

// The same 100 ms in the event loop with no request at all: what the machine itself allows.
void BM_WaitIdle(benchmark::State& state)
{
    measureStall(state, [](const std::string&) {
        QEventLoop loop;
        QTimer::singleShot(ServerDelay, &loop, &QEventLoop::quit);
        loop.exec();
    });
}
BENCHMARK(BM_WaitIdle)->Unit(benchmark::kMillisecond)->Apply(repeated);

// The rows of the table.
[[maybe_unused]] const bool rows = addFigureRows({
    {"stall, median; floor: blocking libcurl (ms)", counterOf("BM_WaitInEventLoop", "gap_ms"),
     counterOf("BM_WaitBlocking", "gap_ms"), "ours <= 5 ms"},
    {"stall, median; floor: idle event loop (ms)", counterOf("BM_WaitInEventLoop", "gap_ms"),
     counterOf("BM_WaitIdle", "gap_ms"), "ours <= 5 ms"},
    {"stall, worst; floor: idle event loop (ms)", counterOf("BM_WaitInEventLoop", "worst_gap_ms", "max"),
     counterOf("BM_WaitIdle", "worst_gap_ms", "max"), "ours <= 5 ms"},
});

} // namespace
