#pragma once

#include "registration/HttpExchange.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <string>

// The program's HTTP client on WinHTTP. request() runs the exchange asynchronously and waits for its end in a
// nested message loop, so the window keeps handling its events; busy() is true meanwhile. It posts with
// HTTP/1.0, the program's user agent and the form content type, follows no redirect, and gives the whole
// exchange, the wait for the reply's headers included, one time limit. The proxy is the one the user set up
// in Windows; over https WinHTTP checks the server's certificate and name, and nothing turns that off.
class WinHttpExchange final : public HttpExchange {
public:
    WinHttpExchange() = default;
    ~WinHttpExchange();
    WinHttpExchange(const WinHttpExchange&) = delete;
    WinHttpExchange& operator=(const WinHttpExchange&) = delete;

    void setURL(std::string url) override { url_ = std::move(url); }
    HttpReply request(std::string_view body) override;
    bool busy() const override { return busy_; }

    // The longest a whole exchange may take.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    HINTERNET session();

    std::string url_;
    std::chrono::milliseconds timeout_ = http::Timeout;
    HINTERNET session_ = nullptr;
    bool busy_ = false;
};
