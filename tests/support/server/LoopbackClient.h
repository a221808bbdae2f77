#pragma once

#include <string>

// Registrations posted one after another over one kept connection to a server on 127.0.0.1 from the loopback
// address `source`, as a client behind that address posts them; a new connection once the server closed one.
// Each wait for an answer ends after 120 s.
class LoopbackClient {
public:
    LoopbackClient(int port, std::string source);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    struct Answer {
        int status = 0; // 0 when none came
        std::string retryAfter;
        std::string body;
    };
    // POST /Morkel.asp of `body` as form data, with `moreHeaders` ("Name: value\r\n" each).
    Answer post(const std::string& body, const std::string& moreHeaders = "");

private:
    Answer read();
    void disconnect();

    const int port_;
    const std::string source_;
    int fd_ = -1;
    std::string unread_;
};
