/*
 * Counts the bytes that request bodies hold, in total and per client, under one mutex. takeOrWait
 * either takes room at once or queues a Waiter. give returns room, grants every queued waiter that
 * now fits, and calls their callbacks only after the lock is released, so a callback may call back
 * into the budget.
 */
#include "server/http/BodyBudget.h"

#include <vector>

// Each client's share is a quarter of the total: 32 MiB gives 8 MiB.
BodyBudget::BodyBudget(std::size_t total) : total_(total), share_(total / 4) {}

bool BodyBudget::fits(const std::string& client, std::size_t bytes) const
{
    if (total_ == 0)
        return true;
    const auto held = byClient_.find(client);
    const std::size_t holds = held == byClient_.end() ? 0 : held->second;
    // The last quarter is for clients that hold no body yet, whatever crowds hold the rest.
    if (holds == 0)
        return used_ + bytes <= total_;
    // With total 100 and share 25, a client holding 10 may add at most 15, and only while the
    // total stays within 75; a client holding nothing may fill up to 100.
    return used_ + bytes <= total_ - share_ && holds + bytes <= share_;
}

void BodyBudget::takeLocked(const std::string& client, std::size_t bytes)
{
    used_ += bytes;
    byClient_[client] += bytes;
}

void BodyBudget::give(const std::string& client, std::size_t bytes)
{
    std::vector<std::function<void()>> granted;
    {
        const std::lock_guard lock(mutex_);
        // Must match bytes taken earlier for the same client, because the find below is used
        // without checking that it found anything.
        used_ -= bytes;
        const auto held = byClient_.find(client);
        if ((held->second -= bytes) == 0)
            byClient_.erase(held);
        // A single pass in queue order: a waiter that does not fit is skipped, so a smaller one
        // behind it can be granted first.
        for (auto waiter = waiting_.begin(); waiter != waiting_.end();) {
            if (!fits(waiter->client, waiter->bytes)) {
                ++waiter;
                continue;
            }
            takeLocked(waiter->client, waiter->bytes);
            granted.push_back(std::move(waiter->granted));
            waiter = waiting_.erase(waiter);
        }
    }
    // Callbacks run outside the lock and on the thread that called give.
    for (const auto& grant : granted)
        grant();
}

// Those still waiting did not fit when room was last given back, so a newcomer that fits now overtakes none.
std::uint64_t BodyBudget::takeOrWait(const std::string& client, std::size_t bytes, std::function<void()> granted)
{
    const std::lock_guard lock(mutex_);
    if (fits(client, bytes)) {
        takeLocked(client, bytes);
        return 0;
    }
    // Tickets start at 1, so 0 always means the room was taken at once.
    waiting_.push_back({++tickets_, client, bytes, std::move(granted)});
    return tickets_;
}

bool BodyBudget::stopWaiting(std::uint64_t ticket)
{
    const std::lock_guard lock(mutex_);
    for (auto waiter = waiting_.begin(); waiter != waiting_.end(); ++waiter)
        if (waiter->ticket == ticket) {
            waiting_.erase(waiter);
            return true;
        }
    return false;
}

std::size_t BodyBudget::inUse() const
{
    const std::lock_guard lock(mutex_);
    return used_;
}

void BodyBudget::forgetWaiters()
{
    std::list<Waiter> forgotten;
    {
        const std::lock_guard lock(mutex_);
        // The swap happens under the lock; the waiters' callbacks are destroyed without being
        // called when `forgotten` goes out of scope, after the lock is released.
        forgotten.swap(waiting_);
    }
}
