/*
 * Runs a thread that keeps asking the store for a due delivery, holds back while registrations are
 * still arriving, claims the delivery, runs the configured command with the registration as JSON,
 * and records the outcome as delivered, postponed or failed. wake() is called when a registration
 * has been stored, and stop() ends the thread and any command it runs. mutex_ guards woken_,
 * lastStored_, heldBackSince_ and stopping_, which the thread and its callers share. retryWait
 * spaces out the attempts after a temporary failure, until the total wait would pass GiveUpAfter.
 */
#include "server/delivery/Deliverer.h"

#include "server/delivery/DeliveryCommand.h"
#include "server/listing/Listing.h"

#include <algorithm>
#include <sstream>

namespace {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

// Another process (--redeliver) may make a delivery due; the store is looked at this often meanwhile.
constexpr auto LongestIdle = 1s;
// A delivery starts once no registration has been stored for QuietMoment, or after LongestHoldBack.
constexpr auto QuietMoment = 50ms;
constexpr auto LongestHoldBack = 1s;
// Beyond the command's time limit, what its server needs to end it and record what came of it.
constexpr std::chrono::milliseconds ClaimMargin = 30s;

// The command reads the registration in the listing's JSON form.
std::string registrationJson(const ReceivedRegistration& registration)
{
    std::ostringstream json;
    ListingWriter(json, ListingFormat::Json).write(registration);
    return json.str();
}

} // namespace

std::optional<std::chrono::milliseconds> retryWait(int attempts, const DeliverySettings& settings)
{
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds wait = settings.firstWait;
    // No single wait grows beyond LongestWaits times the first.
    const auto longest = settings.firstWait * DeliverySettings::LongestWaits;
    // The wait doubles after each earlier attempt, and waited sums those before it. With firstWait
    // 60 s and the cap not reached, attempt 3 gives waited = 60 + 120 = 180 s and wait = 240 s.
    for (int i = 1; i < attempts; ++i) {
        waited += wait;
        wait = std::min(wait * 2, longest);
    }
    // The delivery is given up when the next retry would fall beyond GiveUpAfter, counted from the
    // first retry.
    if (waited + wait > DeliverySettings::GiveUpAfter)
        return std::nullopt;
    return wait;
}

Deliverer::Deliverer(RegistrationStore& store, DeliverySettings settings, std::function<void(const std::string&)> log,
                     std::function<void(const DeliveryAttempt&)> attempted)
    : store_(store), settings_(std::move(settings)), log_(std::move(log)), attempted_(std::move(attempted))
{
}

Deliverer::~Deliverer() { stop(); }

void Deliverer::start()
{
    // Without a command, no thread is started and deliveries stay due; a second start() does
    // nothing.
    if (!settings_.command.empty() && !thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void Deliverer::wake()
{
    {
        const std::lock_guard lock(mutex_);
        woken_ = true;
        // lastStored_ is what holdBack measures the quiet from.
        lastStored_ = Clock::now();
    }
    wake_.notify_one();
}

std::chrono::milliseconds Deliverer::holdBack()
{
    const std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    const auto quietFor = now - lastStored_;
    // A delivery may go once 50 ms have passed without a store, or once it has been held back for
    // 1 s. With the last store 20 ms ago, the wait is 30 ms and the hold-back clock starts.
    if (quietFor >= QuietMoment || (heldBackSince_ && now - *heldBackSince_ >= LongestHoldBack)) {
        heldBackSince_.reset();
        return 0ms;
    }
    if (!heldBackSince_)
        heldBackSince_ = now;
    // Rounded up, so the thread does not wake just before the quiet moment is reached.
    return std::chrono::ceil<std::chrono::milliseconds>(QuietMoment - quietFor);
}

void Deliverer::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

std::chrono::milliseconds Deliverer::idleWait() const
{
    const auto next = store_.nextDeliveryTime();
    const auto until =
        next ? std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::system_clock::now()) : LongestIdle;
    // At least 10 ms, so an overdue delivery does not make the loop spin; at most LongestIdle, so
    // a delivery made due by another process is seen within a second.
    return std::clamp<std::chrono::milliseconds>(until, 10ms, LongestIdle);
}

void Deliverer::run()
{
    for (;;) {
        std::chrono::milliseconds wait = LongestIdle;
        bool heldBack = false;
        try {
            if (const auto due = store_.dueDelivery(std::chrono::system_clock::now())) {
                // A delivery is due, but registrations may still be arriving; a wait of 0 means it
                // can go now.
                wait = holdBack();
                heldBack = wait > 0ms;
                if (!heldBack)
                    claimAndDeliver();
            } else
                wait = idleWait();
        } catch (const StoreError& e) {
            log_(std::string("delivery: ") + e.what());
        }
        if (wait > 0ms) {
            std::unique_lock lock(mutex_);
            // While held back, a wake does not end the wait, since it only means another store;
            // stop() always ends it.
            wake_.wait_for(lock, wait, [this, heldBack] { return stopping_ || (woken_ && !heldBack); });
            // Cleared after every wait, so a wake that came while a delivery ran does not end the
            // next wait early.
            woken_ = false;
        }
        const std::lock_guard lock(mutex_);
        // Checked even after a delivery with no wait, so stop() is seen between any two
        // deliveries.
        if (stopping_)
            return;
    }
}

// The delivery is held for longer than the command may run, so that no other server takes it over while it runs.
void Deliverer::claimAndDeliver()
{
    const StoreTime now = std::chrono::system_clock::now();
    // The claim lasts the command's time limit plus the margin; when no number comes back, nothing
    // is delivered.
    const auto number = store_.claimDueDelivery(now, now + settings_.timeLimit + ClaimMargin);
    if (number)
        deliver(*number);
}

void Deliverer::deliver(long long number)
{
    std::optional<ReceivedRegistration> registration;
    // Reads the one registration with its delivery record; a number with no row or no delivery is
    // left alone.
    store_.each({.number = number}, [&registration](const ReceivedRegistration& r) { registration = r; });
    if (!registration || !registration->delivery)
        return;
    // The command is shown the attempts made before this one.
    const int attempt = registration->delivery->attempts--;
    const auto started = Clock::now();
    const CommandOutcome outcome =
        runCommand(settings_.command, registrationJson(*registration), "REGISTRATION_NUMBER=" + std::to_string(number),
                   settings_.timeLimit, [this] {
                       const std::lock_guard lock(mutex_);
                       return stopping_;
                   });
    const auto ran = Clock::now() - started;
    const auto counted = [this, ran](DeliveryAttempt::Outcome what) {
        if (attempted_)
            attempted_({what, ran});
    };
    const std::string what = "delivery of " + std::to_string(number) + ", attempt " + std::to_string(attempt) + ": ";
    if (outcome.succeeded()) {
        store_.deliverySucceeded(number);
        counted(DeliveryAttempt::Outcome::Delivered);
        return log_(what + "delivered");
    }
    if (outcome.ending == CommandOutcome::Ending::Interrupted) {
        // A next attempt of 0 makes the delivery due again at once for whoever looks next.
        store_.deliveryPostponed(number, StoreTime(), outcome.summary());
        counted(DeliveryAttempt::Outcome::Interrupted);
        return log_(what + outcome.summary() + "; tried again at the next start");
    }
    // Only a temporary failure is retried; a permanent one, or a temporary one with no time left,
    // fails.
    const auto wait = outcome.temporary() ? retryWait(attempt, settings_) : std::nullopt;
    if (wait) {
        store_.deliveryPostponed(number, std::chrono::system_clock::now() + *wait, outcome.summary());
        counted(DeliveryAttempt::Outcome::Postponed);
        return log_(what + outcome.summary() + "; tried again in " + std::to_string(wait->count() / 1000) + " s");
    }
    const std::string why = outcome.temporary()
                                ? outcome.summary() + "; given up after " +
                                      std::to_string(DeliverySettings::GiveUpAfter.count() / 24) + " days"
                                : outcome.summary();
    store_.deliveryFailed(number, why);
    counted(DeliveryAttempt::Outcome::Failed);
    log_(what + why + "; failed, until --redeliver");
}
