#pragma once

#include <string>
#include <string_view>

// A socket connected to `port` on 127.0.0.1 from the loopback address `source` (127.0.0.2, ...: to the server
// another client), each wait to receive ending after `waitSeconds` (and, with `limitSends`, each wait to send);
// -1 when it could not connect.
int connectToLoopback(int port, int waitSeconds, bool limitSends = false, const std::string& source = "127.0.0.1");
// What arrives on `fd` until the peer closes it; `closed` false when a wait ran out.
std::string receiveUntilClosed(int fd, bool& closed);

// A connection to a server on 127.0.0.1 written to by hand, piece by piece. Each wait for the server's answer
// ends after 120 s.
class RawConnection {
public:
    explicit RawConnection(int port, const std::string& source = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool send(std::string_view bytes);

    // What the server answers, read until it closes the connection; `closed` false when the wait ran out.
    std::string answer(bool& closed);
    // Whether the server has answered or closed the connection yet, looked at without waiting.
    bool heardFrom() const;
    // Whether the server has sent anything yet, looked at without waiting.
    bool answered() const;

private:
    int fd_;
    bool connected_ = false;
};
