#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

// The memory all request bodies in flight may keep together, `total` bytes (0: no limit). A client that holds
// bodies takes at most a quarter, and such clients together three quarters, so that a crowd from one address,
// or from a few, leaves room for clients that hold none. A body takes its room before it is read, and gives it
// back once answered. Safe to use from any thread.
class BodyBudget {
public:
    explicit BodyBudget(std::size_t total);

    // Takes `bytes` for `client` and returns 0 if there is room; otherwise returns a ticket and waits for room:
    // `granted` is called, once the bytes are taken, from the thread that gave room back. Waiters are served in
    // turn, each as soon as both the budget and its client's share have room.
    std::uint64_t takeOrWait(const std::string& client, std::size_t bytes, std::function<void()> granted);
    void give(const std::string& client, std::size_t bytes);
    // Stops waiting; false when the room was granted meanwhile (and `granted` called or about to be).
    bool stopWaiting(std::uint64_t ticket);

    std::size_t inUse() const;
    // Lets every waiter go without room, as the server stops.
    void forgetWaiters();

private:
    struct Waiter {
        std::uint64_t ticket;
        std::string client;
        std::size_t bytes;
        std::function<void()> granted;
    };

    bool fits(const std::string& client, std::size_t bytes) const;
    void takeLocked(const std::string& client, std::size_t bytes);

    const std::size_t total_;
    const std::size_t share_;
    mutable std::mutex mutex_;
    std::size_t used_ = 0;
    std::unordered_map<std::string, std::size_t> byClient_;
    std::list<Waiter> waiting_;
    std::uint64_t tickets_ = 0;
};
