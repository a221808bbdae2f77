/*
 * Sends one form post with libcurl and turns the reply into text. request refuses a second call
 * while busy and initialises libcurl once. It builds an easy handle and a header list owned by
 * unique_ptrs, then sets the post options and the reply sink collectReply. It runs the transfer
 * through CurlEventLoopTransfer, which keeps the event loop running. A failed transfer, an
 * oversized reply or a status outside 200–299 raises HttpFailure; otherwise decodeReply makes the
 * text from the bytes and the Content-Type.
 */
#include "registration/HttpControl.h"

#include "registration/CurlEventLoopTransfer.h"
#include "registration/ReplyText.h"

#include <QScopeGuard>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace {

// libcurl's global set-up is left to the first exchange so that it costs nothing at start-up.
void initialiseCurlOnce()
{
    static std::once_flag once;
    // If the lambda throws, call_once leaves the flag unset, so the next request tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw HttpFailure("libcurl could not be initialised");
    });
}

struct ReplyBuffer {
    QByteArray bytes;
};

// Stops the transfer, by returning less than was offered, once the reply would pass the limit.
size_t collectReply(char* data, size_t size, size_t count, void* userData)
{
    auto& reply = *static_cast<ReplyBuffer*>(userData);
    const size_t length = size * count;
    // With the 1 MiB limit, 1,048,000 bytes held plus a 1,000-byte chunk make 1,049,000 >
    // 1,048,576, so 0 is returned and libcurl ends the transfer with a write error.
    if (reply.bytes.size() + qsizetype(length) > HttpControl::MaxReplyBytes)
        return 0;
    reply.bytes.append(data, qsizetype(length));
    return length;
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

void setUpPost(CURL* easy, const QByteArray& url, const QByteArray& body, curl_slist* headers,
               std::chrono::milliseconds timeout)
{
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl reads the body from this pointer without a copy, and request keeps body alive until
    // the transfer ends; the explicit size stops it being read as a C string.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, HttpControl::UserAgent);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(timeout.count()));
    // The connect phase gets the smaller of the whole timeout and 15 s: the default 60 s gives 15
    // s, while a 5 s timeout gives 5 s.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     long(std::min(timeout, HttpControl::LongestConnectTimeout).count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects are not followed, so a 3xx reply fails the status check below.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
}

} // namespace

QString HttpControl::request(const QByteArray& body)
{
    if (busy_)
        throw HttpFailure("another request is in progress");
    initialiseCurlOnce();

    EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
    HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"),
                       &curl_slist_free_all);
    if (!easy || !headers)
        throw HttpFailure("out of memory");

    const QByteArray url = url_.toUtf8();
    ReplyBuffer reply;
    // libcurl writes its own message here on failure; an empty buffer falls back to
    // curl_easy_strerror.
    char error[CURL_ERROR_SIZE] = {};
    setUpPost(easy.get(), url, body, headers.get(), timeout_);
    const QByteArray caInfo = caInfo_.toLocal8Bit();
    if (!caInfo.isEmpty())
        curl_easy_setopt(easy.get(), CURLOPT_CAINFO, caInfo.constData());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &collectReply);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);

    // busy_ is set only around the transfer, and the scope guard clears it even when run or a
    // later step throws.
    busy_ = true;
    const auto notBusy = qScopeGuard([this] { busy_ = false; });
    // Events keep being handled during run, so a second click can arrive now; busy() lets the
    // window ignore it.
    const CURLcode result = CurlEventLoopTransfer().run(easy.get());
    if (result != CURLE_OK)
        throw HttpFailure(error[0] ? error : curl_easy_strerror(result));

    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw HttpFailure("the server answered with status " + std::to_string(status));

    const char* contentType = nullptr;
    // The string belongs to the easy handle, so it is copied into a QByteArray before the handle
    // is cleaned up.
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &contentType);
    return decodeReply(reply.bytes, contentType ? QByteArray(contentType) : QByteArray());
}
