#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Connections to a server on 127.0.0.1 that each post a registration of `bodyBytes`, from `sources` in turn:
// each sends its header and `atOnce` bytes of its body as fast as the server takes them, then the rest at
// `bytesPerSecond` (0: nothing more), while this object lives. Raises the process's limit of open files for them.
class BodyCrowd {
public:
    struct Shape {
        std::size_t connections;
        std::size_t bodyBytes;
        std::size_t atOnce;
        std::size_t bytesPerSecond = 0;
    };
    BodyCrowd(int port, const std::vector<std::string>& sources, const Shape& shape);
    ~BodyCrowd();
    BodyCrowd(const BodyCrowd&) = delete;
    BodyCrowd& operator=(const BodyCrowd&) = delete;

    // Waits until every connection has sent what it sends at once, or was closed, or the server has taken
    // nothing for a second; the bytes of bodies sent by then.
    std::size_t waitUntilSentAtOnce();
    // Connections the server has closed so far.
    std::size_t closed();

private:
    struct Member {
        int fd;
        std::string header;
        std::size_t sent = 0; // of the header and the body
        bool closed = false;
    };

    void run();
    bool sendSome(Member& member, std::size_t upTo);

    const Shape shape_;
    std::vector<Member> members_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool atOnceDone_ = false;
    bool stopping_ = false;
    std::thread sender_;
};
