#pragma once

#include "server/store/RegistrationStore.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Keeps a registration no longer than needed: on a thread of its own, at its start and then once an hour, erases
// every registration delivered more than `keep` ago and every one that failed more than `keep` ago
// (RegistrationStore::eraseSettledBefore), a few in each transaction, so that registrations being stored wait
// for one such transaction at most. A registration still due is kept.
class KeepSweep {
public:
    static constexpr std::chrono::hours Every{1};
    using Log = std::function<void(const std::string& line)>;

    KeepSweep(RegistrationStore& store, std::chrono::days keep, Log log);
    ~KeepSweep();
    KeepSweep(const KeepSweep&) = delete;
    KeepSweep& operator=(const KeepSweep&) = delete;

    void start();
    // Waits for a sweep under way to end.
    void stop();

private:
    void run();
    void sweep();

    RegistrationStore& store_;
    const std::chrono::days keep_;
    const Log log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
