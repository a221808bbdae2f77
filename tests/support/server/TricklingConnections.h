#pragma once

#include "tests/support/server/RawConnection.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Connections to a server on 127.0.0.1 that each send `request` a byte at a time, all in step, one byte every
// `pause`, the first at once, while this object lives; `PerClient` from each loopback address from 127.0.0.2 on,
// so that they are many clients' and stay within what the server lets one client hold.
class TricklingConnections {
public:
    static constexpr std::size_t PerClient = 16;

    TricklingConnections(int port, std::size_t count, std::string request, std::chrono::milliseconds pause);
    ~TricklingConnections();
    TricklingConnections(const TricklingConnections&) = delete;
    TricklingConnections& operator=(const TricklingConnections&) = delete;

    std::size_t size() const { return connections_.size(); }
    RawConnection& operator[](std::size_t i) { return *connections_[i]; }
    // How many the server has answered or closed so far, looked at without waiting.
    std::size_t heardFrom() const;

private:
    void trickle(const std::string& request, std::chrono::milliseconds pause);

    std::vector<std::unique_ptr<RawConnection>> connections_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread trickler_;
};
