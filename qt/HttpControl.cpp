/*
 * Sends one form-encoded POST through libcurl and returns the status, body, content type and
 * whether the reply was chunked. request loads and globally initialises libcurl on first use, then
 * builds an easy handle and a header list owned by unique_ptrs. It sets them up through setUpPost
 * and the write callback and hands the handle to a CurlEventLoopTransfer kept across requests.
 * busy_ refuses a second request while the nested event loop is running.
 */
#include "qt/HttpControl.h"

#include "qt/CurlEventLoopTransfer.h"
#include "qt/CurlLibrary.h"
#include "registration/Ascii.h"

#include <QScopeGuard>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// libcurl is loaded, and set up, by the first exchange, so that it costs nothing at start-up.
const CurlLibrary& initialiseCurlOnce()
{
    const CurlLibrary* curl = curlLibrary();
    if (curl == nullptr)
        throw HttpFailure(std::string("libcurl could not be loaded (") + CurlSoname + ")");
    static std::once_flag once;
    // If global_init throws, call_once leaves the flag unset, so the next request tries again.
    std::call_once(once, [curl] {
        if (curl->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw HttpFailure("libcurl could not be initialised");
    });
    return *curl;
}

// Stops the transfer, by taking less than was offered, once the reply would pass the limit.
size_t collectReply(char* data, size_t size, size_t count, void* userData)
{
    auto& reply = *static_cast<std::string*>(userData);
    const size_t length = size * count;
    // Returning 0, less than size * count, makes libcurl abort the transfer with a write error, so
    // the body never passes MaxReplyBytes.
    if (reply.size() + length > http::MaxReplyBytes)
        return 0;
    reply.append(data, length);
    return length;
}

using EasyHandle = std::unique_ptr<CURL, decltype(CurlLibrary::easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(CurlLibrary::slist_free_all)>;

void setUpPost(const CurlLibrary& curl, CURL* easy, const std::string& url, std::string_view body, curl_slist* headers,
               std::chrono::milliseconds timeout)
{
    const auto set = curl.easy_setopt;
    set(easy, CURLOPT_URL, url.c_str());
    set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    set(easy, CURLOPT_POST, 1L);
    set(easy, CURLOPT_POSTFIELDS, body.data());
    set(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    set(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    set(easy, CURLOPT_USERAGENT, std::string(http::UserAgent).c_str());
    set(easy, CURLOPT_HTTPHEADER, headers);
    set(easy, CURLOPT_TIMEOUT_MS, long(timeout.count()));
    set(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(timeout, HttpControl::LongestConnectTimeout).count()));
    set(easy, CURLOPT_NOSIGNAL, 1L);
    set(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    set(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
}

} // namespace

HttpControl::HttpControl() = default;
HttpControl::~HttpControl() = default;

HttpReply HttpControl::request(std::string_view body)
{
    if (busy_)
        throw HttpFailure("another request is in progress");
    const CurlLibrary& curl = initialiseCurlOnce();
    EasyHandle easy(curl.easy_init(), curl.easy_cleanup);
    const std::string contentType = "Content-Type: " + std::string(http::FormContentType);
    HeaderList headers(curl.slist_append(nullptr, contentType.c_str()), curl.slist_free_all);
    if (!easy || !headers)
        throw HttpFailure("out of memory");
    HttpReply reply;
    // libcurl writes a message here on failure; the zero fill lets the check after run fall back
    // to easy_strerror when none was written.
    char error[CURL_ERROR_SIZE] = {};
    setUpPost(curl, easy.get(), url_, body, headers.get(), timeout_);
    if (!caInfo_.empty())
        curl.easy_setopt(easy.get(), CURLOPT_CAINFO, caInfo_.c_str());
    curl.easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &collectReply);
    curl.easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply.body);
    curl.easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);

    busy_ = true;
    // Clears busy_ on every exit, the throws below included.
    const auto notBusy = qScopeGuard([this] { busy_ = false; });
    // A transfer object whose multi handle failed cannot run again, so it is replaced.
    if (!transfers_ || transfers_->failed())
        transfers_ = std::make_unique<CurlEventLoopTransfer>(curl);
    const CURLcode result = transfers_->run(easy.get());
    if (result != CURLE_OK)
        throw HttpFailure(error[0] ? error : curl.easy_strerror(result));
    curl.easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    const char* replyType = nullptr;
    curl.easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &replyType);
    reply.contentType = replyType ? replyType : "";
    curl_header* encoding = nullptr;
    // Looks Transfer-Encoding up among the last request's headers (-1); chunked is true only when
    // the header is found and contains "chunked" in any case.
    reply.chunked = curl.easy_header(easy.get(), "Transfer-Encoding", 0, CURLH_HEADER, -1, &encoding) == CURLHE_OK &&
                    asciiContainsIgnoringCase(encoding->value, "chunked");
    return reply;
}
