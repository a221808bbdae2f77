#pragma once

#include "qt/CurlLibrary.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Runs libcurl transfers, one at a time, each to its end inside a nested Qt event loop, driven by libcurl's
// multi-socket interface: a socket notifier per socket and direction that libcurl asks for, and one single-shot timer
// for libcurl's timeouts. The caller waits in run() while the window goes on handling its events; no thread, no
// polling. libcurl is never called from inside its own callbacks: those only set up notifiers and the timer.
class CurlEventLoopTransfer {
public:
    explicit CurlEventLoopTransfer(const CurlLibrary& curl);
    ~CurlEventLoopTransfer();
    CurlEventLoopTransfer(const CurlEventLoopTransfer&) = delete;
    CurlEventLoopTransfer& operator=(const CurlEventLoopTransfer&) = delete;

    // Performs the transfer of a fully set-up easy handle and returns its result. Throws HttpFailure when the
    // multi interface itself fails; that ends the transfer at once, and this object can run no more.
    CURLcode run(CURL* easy);
    bool failed() const;

private:
    struct SocketWatch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);

    void watch(curl_socket_t socket, int what);
    void watchDirection(std::unique_ptr<QSocketNotifier>& notifier, curl_socket_t socket, QSocketNotifier::Type type,
                        bool wanted);
    void retire(std::unique_ptr<QSocketNotifier>& notifier);
    void act(curl_socket_t socket, int events);
    void collectResult();
    // Notes the first failure of a multi call; the transfer then ends.
    bool check(CURLMcode code, const char* call);
    void finish();
    void throwIfFailed() const;

    const CurlLibrary& curl_;
    CURLM* multi_;
    QEventLoop loop_;
    QTimer timer_;
    std::map<curl_socket_t, SocketWatch> watches_;
    // Notifiers libcurl has let go of; deleted after the transfer, never from inside their own signal.
    std::vector<std::unique_ptr<QSocketNotifier>> retired_;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
    std::string multiFailure_;
};
