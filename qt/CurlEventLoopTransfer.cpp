/*
 * Carries out one easy handle at a time on a libcurl multi handle. Its socket and timer callbacks
 * feed Qt socket notifiers and a single-shot QTimer. run adds the handle, starts libcurl once,
 * then waits in a nested QEventLoop. Each notifier activation or timeout calls act, which drives
 * multi_socket_action and reads completion messages. finish runs on completion or on the first
 * failed multi call; it stops the timer, retires every notifier and quits the loop. multiFailure_
 * keeps that first failure, after which run throws HttpFailure.
 */
#include "qt/CurlEventLoopTransfer.h"

#include "registration/HttpExchange.h"

#include <algorithm>

CurlEventLoopTransfer::CurlEventLoopTransfer(const CurlLibrary& curl) : curl_(curl), multi_(curl.multi_init())
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    if (multi_ == nullptr) {
        multiFailure_ = "curl_multi_init failed";
        return;
    }
    // The && chain stops at the first failing setopt; check records it, so the next run throws.
    check(curl_.multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlEventLoopTransfer::onSocket), "setopt") &&
        check(curl_.multi_setopt(multi_, CURLMOPT_SOCKETDATA, this), "setopt") &&
        check(curl_.multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlEventLoopTransfer::onTimer), "setopt") &&
        check(curl_.multi_setopt(multi_, CURLMOPT_TIMERDATA, this), "setopt");
}

CurlEventLoopTransfer::~CurlEventLoopTransfer()
{
    timer_.stop();
    if (multi_)
        curl_.multi_cleanup(multi_); // nothing is left to fail: the easy handle is already removed
}

CURLcode CurlEventLoopTransfer::run(CURL* easy)
{
    throwIfFailed();
    finished_ = false;
    result_ = CURLE_OK;
    // Notifiers retired during the previous transfer are deleted here, outside any of their own
    // signals.
    retired_.clear();
    if (!check(curl_.multi_add_handle(multi_, easy), "add_handle"))
        throwIfFailed();
    // Starts the transfer at once rather than on the zero timeout libcurl has just asked for.
    timer_.stop();
    act(CURL_SOCKET_TIMEOUT, 0);
    // If the first action already finished, quit ran before exec could start, so exec is skipped;
    // entering it then could wait with no quit left to come.
    if (!finished_)
        loop_.exec(QEventLoop::AllEvents);
    timer_.stop();
    check(curl_.multi_remove_handle(multi_, easy), "remove_handle");
    throwIfFailed();
    return result_;
}

int CurlEventLoopTransfer::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
{
    static_cast<CurlEventLoopTransfer*>(self)->watch(socket, what);
    return 0;
}

int CurlEventLoopTransfer::onTimer(CURLM*, long timeoutMs, void* self)
{
    auto& timer = static_cast<CurlEventLoopTransfer*>(self)->timer_;
    // A negative timeout is libcurl asking for the timer to be removed.
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlEventLoopTransfer::watch(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const auto found = watches_.find(socket);
        if (found != watches_.end()) {
            retire(found->second.read);
            retire(found->second.write);
            watches_.erase(found);
        }
        return;
    }
    // operator[] creates an empty watch the first time libcurl names a socket.
    SocketWatch& watch = watches_[socket];
    watchDirection(watch.read, socket, QSocketNotifier::Read, (what & CURL_POLL_IN) != 0);
    watchDirection(watch.write, socket, QSocketNotifier::Write, (what & CURL_POLL_OUT) != 0);
}

void CurlEventLoopTransfer::watchDirection(std::unique_ptr<QSocketNotifier>& notifier, curl_socket_t socket,
                                           QSocketNotifier::Type type, bool wanted)
{
    if (notifier) {
        // An existing notifier is only toggled, not rebuilt, so its connection to act stays.
        notifier->setEnabled(wanted);
        return;
    }
    if (!wanted)
        return;
    notifier = std::make_unique<QSocketNotifier>(qintptr(socket), type);
    const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, socket, events] { act(socket, events); });
}

void CurlEventLoopTransfer::retire(std::unique_ptr<QSocketNotifier>& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    // act runs from a notifier's activated signal, so deleting the notifier here could destroy it
    // inside that signal. It is moved to retired_ and deleted by the next run or with this object.
    retired_.push_back(std::move(notifier));
}

void CurlEventLoopTransfer::act(curl_socket_t socket, int events)
{
    // Once finished, late notifier or timer signals must not drive libcurl again.
    if (finished_)
        return;
    int running = 0;
    if (check(curl_.multi_socket_action(multi_, socket, events, &running), "socket_action"))
        collectResult();
}

void CurlEventLoopTransfer::collectResult()
{
    int queued = 0;
    while (CURLMsg* message = curl_.multi_info_read(multi_, &queued)) {
        // Only CURLMSG_DONE carries a transfer result; other messages are skipped.
        if (message->msg != CURLMSG_DONE)
            continue;
        result_ = message->data.result;
        finish();
    }
}

bool CurlEventLoopTransfer::failed() const { return !multiFailure_.empty(); }

bool CurlEventLoopTransfer::check(CURLMcode code, const char* call)
{
    if (code == CURLM_OK)
        return true;
    if (multiFailure_.empty())
        multiFailure_ = std::string("curl_multi_") + call + " failed: " + curl_.multi_strerror(code);
    finish();
    return false;
}

void CurlEventLoopTransfer::finish()
{
    finished_ = true;
    timer_.stop();
    for (auto& [socket, watch] : watches_) {
        retire(watch.read);
        retire(watch.write);
    }
    watches_.clear();
    loop_.quit();
}

void CurlEventLoopTransfer::throwIfFailed() const
{
    if (!multiFailure_.empty())
        throw HttpFailure(multiFailure_);
}
