#pragma once

#include "server/store/RegistrationStore.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct DeliverySettings {
    std::string command; // run with /bin/sh; "" hands nothing on, and every registration stays due
    std::chrono::milliseconds timeLimit{std::chrono::minutes(2)};
    // After a temporary failure the next try waits this long, twice as long after each further one, at most
    // LongestWaits times this; once the waits add up to GiveUpAfter, the delivery has failed.
    std::chrono::milliseconds firstWait{std::chrono::minutes(1)};
    static constexpr int LongestWaits = 60;
    static constexpr std::chrono::hours GiveUpAfter{5 * 24};
};

// One run of the delivery command, for the metrics: what came of it and how long it ran.
struct DeliveryAttempt {
    enum class Outcome { Delivered, Postponed, Failed, Interrupted };
    Outcome outcome = Outcome::Delivered;
    std::chrono::duration<double> ran{0};
};

// How long to wait before the next try of a delivery that has failed `attempts` times for a reason that may
// pass; nothing once it is time to give up.
std::optional<std::chrono::milliseconds> retryWait(int attempts, const DeliverySettings& settings);

// Hands each stored registration on to the vendor's command, one at a time, lowest number first among those
// due, on a thread of its own: the registration as one JSON object on standard input (as --list --format json
// gives it) and REGISTRATION_NUMBER in the environment. A delivery is done when the command exits 0; it is
// tried again later after exit 75, a signal (also one that the shell tells as its exit 128 + N) or the time
// limit, and has failed after any other exit. Each step is written to the store before the next, so that a
// restart goes on where the last run stopped, at the cost of running a command once more that was under way.
// Customers come first: while registrations keep arriving, a delivery waits for a quiet moment, at most a
// second.
class Deliverer {
public:
    // `attempted`, where given, hears of each run of the command on the deliverer's thread.
    Deliverer(RegistrationStore& store, DeliverySettings settings, std::function<void(const std::string&)> log,
              std::function<void(const DeliveryAttempt&)> attempted = {});
    ~Deliverer();
    Deliverer(const Deliverer&) = delete;
    Deliverer& operator=(const Deliverer&) = delete;

    void start();
    // Registrations were stored.
    void wake();
    // A command under way gets a few seconds to end before it is stopped.
    void stop();

private:
    void run();
    void claimAndDeliver();
    void deliver(long long number);
    std::chrono::milliseconds idleWait() const;
    // How long to hold back a due delivery while registrations arrive; zero once it may start.
    std::chrono::milliseconds holdBack();

    RegistrationStore& store_;
    const DeliverySettings settings_;
    const std::function<void(const std::string&)> log_;
    const std::function<void(const DeliveryAttempt&)> attempted_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point lastStored_;
    std::optional<std::chrono::steady_clock::time_point> heldBackSince_;
    std::thread thread_;
};
