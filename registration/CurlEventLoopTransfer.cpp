/*
 * Runs one libcurl easy transfer through the multi socket interface while a local Qt event loop
 * spins, so the window keeps handling events. libcurl tells onSocket which sockets to watch and
 * onTimer when to call back. Socket notifiers and a single-shot timer then call act, which drives
 * multi_socket_action and collects the result. run returns once collectResult has seen the
 * transfer done and quit the loop.
 */
#include "registration/CurlEventLoopTransfer.h"

#include <algorithm>

CurlEventLoopTransfer::CurlEventLoopTransfer(const CurlLibrary& curl) : curl_(curl), multi_(curl.multi_init())
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    if (multi_) {
        // The callbacks are static and find this object through the data pointers.
        curl_.multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlEventLoopTransfer::onSocket);
        curl_.multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_.multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlEventLoopTransfer::onTimer);
        curl_.multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }
}

CurlEventLoopTransfer::~CurlEventLoopTransfer()
{
    if (multi_)
        curl_.multi_cleanup(multi_);
    timer_.stop();
}

CURLcode CurlEventLoopTransfer::run(CURL* easy)
{
    if (!multi_)
        return CURLE_OUT_OF_MEMORY;
    if (curl_.multi_add_handle(multi_, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // Starts the transfer at once rather than on the zero timeout libcurl has just asked for.
    timer_.stop();
    act(CURL_SOCKET_TIMEOUT, 0);
    // finished_ covers a transfer that ends inside that first action, before the loop would run.
    if (!finished_)
        loop_.exec(QEventLoop::AllEvents);
    // The handle is removed whether the transfer succeeded or failed, so the caller can clean it
    // up.
    curl_.multi_remove_handle(multi_, easy);
    timer_.stop();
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
    // A negative timeout means libcurl wants no timer; any other is capped at one day to fit
    // QTimer's int milliseconds.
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
            // Notifiers are retired, not deleted, because this can run from inside a notifier's
            // own activated signal.
            retire(found->second.read);
            retire(found->second.write);
            watches_.erase(found);
        }
        return;
    }
    SocketWatch& watch = watches_[socket];
    watchDirection(watch.read, socket, QSocketNotifier::Read, (what & CURL_POLL_IN) != 0);
    watchDirection(watch.write, socket, QSocketNotifier::Write, (what & CURL_POLL_OUT) != 0);
}

void CurlEventLoopTransfer::watchDirection(std::unique_ptr<QSocketNotifier>& notifier, curl_socket_t socket,
                                          QSocketNotifier::Type type, bool wanted)
{
    // An existing notifier is only switched on or off, so a socket keeps one notifier per
    // direction.
    if (notifier) {
        notifier->setEnabled(wanted);
        return;
    }
    if (!wanted)
        return;
    notifier = std::make_unique<QSocketNotifier>(qintptr(socket), type);
    // Read readiness is reported to libcurl as CURL_CSELECT_IN, write readiness as
    // CURL_CSELECT_OUT.
    const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, socket, events] { act(socket, events); });
}

void CurlEventLoopTransfer::retire(std::unique_ptr<QSocketNotifier>& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    retired_.push_back(std::move(notifier));
}

void CurlEventLoopTransfer::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl_.multi_socket_action(multi_, socket, events, &running);
    collectResult();
}

void CurlEventLoopTransfer::collectResult()
{
    int queued = 0;
    // Drains every queued message; only a DONE message sets the result and ends the loop.
    while (CURLMsg* message = curl_.multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        result_ = message->data.result;
        finished_ = true;
        loop_.quit();
    }
}
