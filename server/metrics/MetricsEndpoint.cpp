/*
 * Routes each request on the metrics listener and turns a valid one into a Scrape, a shared object
 * that is answered exactly once. A scrape is served from the last store answer if it is fresh;
 * otherwise it joins the waiting list and arms its own timer. The first scrape to find no question
 * pending asks the writer for figures. The writer's reply is posted back to the timers' executor,
 * which finishes every waiting scrape and cancels their timers.
 */
#include "server/metrics/MetricsEndpoint.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>

namespace net = boost::asio;

namespace {

constexpr const char* ExpositionType = "text/plain; version=0.0.4; charset=utf-8";
// Scrapes waiting for one answer of the store; more are answered at once without it.
constexpr std::size_t MostWaiting = 16;

ServerResponse plain(int status, std::string text)
{
    return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

} // namespace

// One scrape, answered once: by the store's answer or by its timer, whichever comes first.
struct MetricsEndpoint::Scrape {
    Scrape(const MetricsEndpoint& owner, std::function<void(ServerResponse)> answer)
        : endpoint(owner), respond(std::move(answer)), timer(net::make_strand(owner.timers_))
    {
    }

    void finish(const std::optional<DeliveryFigures>& deliveries, const std::optional<ConnectionPoolFigures>& pool)
    {
        // Only the first of the store's answer and the timer gets through. A timer cancelled after
        // the answer also lands here, as operation_aborted, and returns.
        if (answered.exchange(true))
            return;
        // The caller's snapshot supplies the connection and waiting figures. The store's two
        // figures replace whatever it held.
        ServerMetrics::Now now = endpoint.now_();
        now.deliveries = deliveries;
        now.pool = pool;
        respond({200, {{"Content-Type", ExpositionType}}, endpoint.metrics_.exposition(now)});
    }

    const MetricsEndpoint& endpoint;
    const std::function<void(ServerResponse)> respond;
    net::steady_timer timer;
    std::atomic<bool> answered{false};
};

MetricsEndpoint::MetricsEndpoint(const ServerMetrics& metrics, RegistrationWriter& writer, Now now,
                                 net::any_io_executor timers, std::chrono::milliseconds storeWait)
    : metrics_(metrics), writer_(writer), now_(std::move(now)), timers_(std::move(timers)), storeWait_(storeWait)
{
}

void MetricsEndpoint::handle(const ServerRequest& request, const std::function<void(ServerResponse)>& respond)
{
    // A malformed request gets 400 even if it also timed out; a request that only timed out gets
    // 408.
    if (request.malformed || request.timedOut)
        return respond(plain(request.malformed ? 400 : 408, "bad request\n"));
    if (request.path() != MetricsPath)
        return respond(plain(404, "not found; the metrics are at /metrics\n"));
    if (request.method != "GET" && request.method != "HEAD") {
        ServerResponse refused = plain(405, "GET or HEAD\n");
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return respond(refused);
    }
    scrape(respond);
}

void MetricsEndpoint::scrape(const std::function<void(ServerResponse)>& respond)
{
    auto scrape = std::make_shared<Scrape>(*this, respond);
    {
        const std::lock_guard lock(mutex_);
        // With AnswerKept at one second, an answer taken at t serves a scrape at t+0.4 s from the
        // cache, and a scrape at t+1.2 s asks again.
        if (lastAnswer_ && std::chrono::steady_clock::now() - lastAnswer_->at < AnswerKept)
            return scrape->finish(lastAnswer_->deliveries, lastAnswer_->pool);
    }
    // The timer is set on its strand before anyone can cancel it there.
    net::post(scrape->timer.get_executor(), [scrape, wait = storeWait_] {
        scrape->timer.expires_after(wait);
        scrape->timer.async_wait([scrape](boost::system::error_code) { scrape->finish(std::nullopt, std::nullopt); });
    });
    bool ask = false;
    {
        const std::lock_guard lock(mutex_);
        // A scrape beyond the sixteenth is answered at once without the store's figures. Its
        // timer, already posted, fires later and finds it answered.
        if (waiting_.size() >= MostWaiting)
            return scrape->finish(std::nullopt, std::nullopt);
        waiting_.push_back(scrape);
        // Only a scrape that finds asking_ false asks the store; the rest ride on that question.
        ask = !std::exchange(asking_, true);
    }
    if (ask)
        askStore();
}

void MetricsEndpoint::askStore()
{
    const auto answered = [this](const std::optional<DeliveryFigures>& deliveries,
                                 const std::optional<ConnectionPoolFigures>& pool) {
        std::vector<std::shared_ptr<Scrape>> scrapes;
        {
            const std::lock_guard lock(mutex_);
            // The list is swapped out under the lock and finished outside it, so a respond that
            // takes time holds up no new scrape. Scrapes that arrive after this start a new
            // question.
            scrapes.swap(waiting_);
            asking_ = false;
            // Only an answer with delivery figures is cached. A failed read leaves the previous
            // answer, or none, so the next scrape asks again.
            if (deliveries)
                lastAnswer_ = StoreAnswer{std::chrono::steady_clock::now(), deliveries, pool};
        }
        for (const auto& scrape : scrapes) {
            scrape->finish(deliveries, pool);
            net::post(scrape->timer.get_executor(), [scrape] { scrape->timer.cancel(); });
        }
    };
    // The writer only reads the store's figures; the page is written on the event loop, so that registrations
    // never wait for it.
    const bool asked = writer_.ask([this, answered](RegistrationStore& store) {
        std::optional<DeliveryFigures> deliveries;
        try {
            deliveries = store.deliveryFigures();
        } catch (const StoreError&) {
        }
        // The pool figures are read on the writer's thread; the page is built after the post, on
        // the timers' executor.
        net::post(timers_, [answered, deliveries, pool = store.connectionPool()] { answered(deliveries, pool); });
    });
    // When the writer takes no question, the waiting scrapes are answered at once and asking_ is
    // reset, so that a later scrape can ask again.
    if (!asked)
        answered(std::nullopt, std::nullopt);
}
