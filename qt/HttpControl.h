#pragma once

#include "registration/HttpExchange.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

class CurlEventLoopTransfer;

// The window's HTTP client on Linux: libcurl, driven by Qt's event loop, so that the window stays responsive
// while request() waits for the exchange to end. libcurl is loaded by the first exchange.
class HttpControl final : public HttpExchange {
public:
    static constexpr std::chrono::milliseconds LongestConnectTimeout{15000};

    HttpControl();
    ~HttpControl();
    HttpControl(const HttpControl&) = delete;
    HttpControl& operator=(const HttpControl&) = delete;

    void setURL(std::string url) override { url_ = std::move(url); }
    const std::string& URL() const { return url_; }

    // The longest a whole exchange may take.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // A file of CA certificates to trust for https instead of the system's. Certificates and host names are
    // always verified; a certificate that does not verify fails the exchange.
    void setCaInfo(std::string path) { caInfo_ = std::move(path); }

    HttpReply request(std::string_view body) override;
    bool busy() const override { return busy_; }

private:
    std::string url_;
    std::chrono::milliseconds timeout_ = http::Timeout;
    std::string caInfo_;
    bool busy_ = false;
    // libcurl's multi handle, made by the first request and kept for the next.
    std::unique_ptr<CurlEventLoopTransfer> transfers_;
};
