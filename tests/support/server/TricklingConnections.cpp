/*
 * Opens every connection up front; then one thread sends the request a byte at a time to each of
 * them, pausing between bytes until done or destroyed.
 */
#include "tests/support/server/TricklingConnections.h"

TricklingConnections::TricklingConnections(int port, std::size_t count, std::string request,
                                           std::chrono::milliseconds pause)
{
    for (std::size_t i = 0; i < count; ++i)
        connections_.push_back(std::make_unique<RawConnection>(port, "127.0.0." + std::to_string(2 + i / PerClient)));
    trickler_ = std::thread([this, request = std::move(request), pause] { trickle(request, pause); });
}

TricklingConnections::~TricklingConnections()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    trickler_.join();
}

std::size_t TricklingConnections::heardFrom() const
{
    std::size_t heard = 0;
    for (const auto& connection : connections_)
        heard += connection->heardFrom();
    return heard;
}

void TricklingConnections::trickle(const std::string& request, std::chrono::milliseconds pause)
{
    std::unique_lock lock(mutex_);
    for (std::size_t at = 0; !stopping_ && at < request.size(); ++at) {
        for (auto& connection : connections_)
            connection->send(request.substr(at, 1));
        // Returns early once stopping_ is set, so the destructor need not wait out a whole pause.
        stopped_.wait_for(lock, pause, [this] { return stopping_; });
    }
}
