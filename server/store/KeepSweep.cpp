/*
 * A worker thread started by start() sweeps at once and then every hour until stop() sets the flag
 * under the mutex and wakes it. stop() joins the thread, and the destructor calls it, so the
 * thread never outlives the object.
 */
#include "server/store/KeepSweep.h"

KeepSweep::KeepSweep(RegistrationStore& store, std::chrono::days keep, Log log)
    : store_(store), keep_(keep), log_(std::move(log))
{
}

KeepSweep::~KeepSweep() { stop(); }

void KeepSweep::start()
{
    // A second start while the thread runs does nothing.
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void KeepSweep::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void KeepSweep::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The lock is released during the sweep so that stop can set the flag meanwhile; the join
        // then waits for that sweep to end.
        lock.unlock();
        sweep();
        lock.lock();
        // The predicate returns early on stop and waits again after a spurious wakeup.
        wake_.wait_for(lock, Every, [this] { return stopping_; });
    }
}

// A sweep that fails is logged and tried again at the next hour.
void KeepSweep::sweep()
{
    // With keep at 30 days, everything settled before now minus 30 days is erased.
    const auto before = std::chrono::system_clock::now() - keep_;
    try {
        if (const int erased = store_.eraseSettledBefore(before))
            log_("keep: " + std::to_string(erased) + (erased == 1 ? " registration" : " registrations") +
                 " delivered or failed more than " + std::to_string(keep_.count()) + " days ago erased");
    } catch (const StoreError& e) {
        log_(std::string("keep: ") + e.what() + "; tried again in an hour");
    }
}
