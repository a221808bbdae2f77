#pragma once

#include "server/store/RegistrationStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Stores registrations on a thread of its own, all that wait in one transaction, so that the store's waits
// (a slow disk, a lock) hold only the registrations being stored, never the event loop. What waits is
// bounded: past the limits a registration is refused at once, to be sent again later.
class RegistrationWriter {
public:
    struct Limits {
        std::size_t registrations = 1024;
        std::size_t bytes = 32 * 1024 * 1024;
    };
    // What came of storing a registration: its number, or nothing when storing failed, and then whether the
    // failure is one for now (a full disk, a locked or unreachable database).
    struct Outcome {
        std::optional<long long> number;
        bool failedForNow = false;
    };
    // One transaction that stored: how many registrations, their values' bytes and how long it took.
    struct Committed {
        std::size_t registrations = 0;
        std::size_t bytes = 0;
        std::chrono::duration<double> took{0};
    };
    // Called on the writer's thread.
    using Stored = std::function<void(const Outcome&)>;
    using Log = std::function<void(const std::string& line)>;

    // A failure to store is logged once when it begins, with its reason, and its end once storing works again.
    RegistrationWriter(RegistrationStore& store, Limits limits, std::function<void(const Committed&)> afterEachStore,
                       Log log);
    ~RegistrationWriter();
    RegistrationWriter(const RegistrationWriter&) = delete;
    RegistrationWriter& operator=(const RegistrationWriter&) = delete;

    // False, and `stored` is not called, when the limits are reached.
    bool submit(RegistrationFieldValues values, Stored stored);
    // Asks whether the store can take a registration, on the writer's thread once what waits now is stored:
    // `answered` is called there with the answer. False, and it is not called, when too many questions wait.
    bool probe(std::function<void(bool canStore)> answered);
    // Runs `task` with the store on the writer's thread once what waits now is stored, so that it never runs
    // beside a transaction. False, and it does not run, when too many wait.
    bool ask(std::function<void(RegistrationStore&)> task);
    // The registrations waiting to be stored or being stored now, and their values' bytes.
    std::size_t waiting() const { return waitingNow_.load(std::memory_order_relaxed); }
    std::size_t waitingBytes() const { return waitingBytesNow_.load(std::memory_order_relaxed); }
    // Finishes the transaction under way; what waits behind it is dropped, its callbacks not called.
    void stop();

private:
    struct Waiting {
        RegistrationFieldValues values;
        Stored stored;
        std::size_t bytes;
    };

    void run();
    void store(std::deque<Waiting>& batch);
    void answer(std::deque<std::function<void(bool)>>& probes, bool stored);
    void runTasks(std::deque<std::function<void(RegistrationStore&)>>& tasks);
    void noteFailure(const StoreError& error);
    void noteSuccess();

    RegistrationStore& store_;
    const Limits limits_;
    const std::function<void(const Committed&)> afterEachStore_;
    const Log log_;
    std::string failing_; // why storing fails, since the first failure of a run of them; "" while it works
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds FailureRemembered{5};
    std::optional<Clock::time_point> failedForNowAt_; // the last failure for now, while failing
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Waiting> waiting_;
    std::deque<std::function<void(bool)>> probes_;
    std::deque<std::function<void(RegistrationStore&)>> tasks_;
    std::size_t waitingBytes_ = 0;
    std::atomic<std::size_t> waitingNow_{0};
    std::atomic<std::size_t> waitingBytesNow_{0};
    bool stopping_ = false;
    std::thread thread_;
};
