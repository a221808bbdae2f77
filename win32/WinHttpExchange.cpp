/*
 * Runs one HTTP POST on asynchronous WinHTTP and waits for its end in a nested message loop.
 * request() parses the URL into a Target, connects on a session opened on first use, and opens a
 * request whose context value points at a Transfer. WinHTTP's callback then drives that Transfer
 * from the send through the headers to the body reads, each step starting the next. The waiting
 * thread sleeps in dispatchUntil() on the Transfer's ended event, then closes the request and
 * waits for its released event, so the Transfer is freed only after its last callback. Failures
 * leave as HttpFailure, carrying WinHTTP's own message text.
 */
#include "win32/WinHttpExchange.h"

#include "registration/Ascii.h"
#include "registration/Utf16.h"
#include "win32/MessageLoop.h"
#include "win32/WideText.h"
#include "win32/WinHttpLibrary.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Turns the narrow text into the wide form WinHTTP takes, by way of the program's UTF-16 strings.
std::wstring widen(std::string_view ascii) { return toWide(fromUtf8(ascii)); }

// WinHTTP's error codes have their texts in winhttp.dll, so its message table is searched as well
// as the system's. Trailing CR, LF and blanks are cut, so a text of "Timed out\r\n" gives "error N
// (Timed out)"; a code without text gives just "error N".
std::string errorText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself, which LocalFree
    // gives back.
    std::wstring message = length > 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return "error " + std::to_string(error) + (message.empty() ? "" : " (" + toUtf8(fromWide(message)) + ")");
}

// Throws at once with the step that failed, then the code and its text.
[[noreturn]] void fail(const std::string& what, DWORD error) { throw HttpFailure(what + ": " + errorText(error)); }

// A time-out may come from WinHTTP or from the socket beneath it; both read as the server not
// answering.
bool isTimeout(DWORD error) { return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT; }

struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;
    bool secure = false;
};

Target targetOf(const std::string& url)
{
    const std::wstring wide = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Lengths of -1 make CrackUrl point into `wide` instead of copying, so the pieces are read
    // while `wide` still lives. The path and the extra info are joined, so a path "/a" with extra
    // info "?b=1" is sent as "/a?b=1".
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!winHttp().CrackUrl(wide.c_str(), DWORD(wide.size()), 0, &parts))
        fail("not a URL: " + url, GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        throw HttpFailure("neither http nor https: " + url);
    return {std::wstring(parts.lpszHostName, parts.dwHostNameLength), parts.nPort,
            std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength),
            parts.nScheme == INTERNET_SCHEME_HTTPS};
}

// Closes the WinHTTP handle when the scope ends, on a throw as well; copying is refused so it is
// never closed twice.
struct InternetHandle {
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    ~InternetHandle()
    {
        if (handle)
            winHttp().CloseHandle(handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET handle;
};

struct Event {
    // Manual-reset and unset at first: once set it stays set, so a wait that starts after the set
    // still returns at once.
    Event() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(handle); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE handle;
};

std::string headerText(HINTERNET request, DWORD query)
{
    DWORD size = 0;
    // The first call has no buffer and only learns the size in bytes; a header that is absent
    // fails with another error and gives an empty text.
    winHttp().QueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return {};
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!winHttp().QueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                                WINHTTP_NO_HEADER_INDEX))
        return {};
    // On success the size is the value's length in bytes, without the terminator.
    value.resize(size / sizeof(wchar_t));
    std::string text;
    for (const wchar_t c : value)
        text += c < 0x100 ? char(c) : '?';
    return text;
}

// One exchange as WinHTTP's callback drives it, on WinHTTP's threads: send, headers, then the body in pieces.
// Each step starts the next as its last act, so one step runs at a time. The waiting thread reads the outcome
// only once WinHTTP has let go of the request handle (HANDLE_CLOSING), its last callback.
class Transfer {
public:
    // The body is copied, so the buffer handed to SendRequest lives as long as the transfer.
    explicit Transfer(std::string_view body) : body_(body) {}

    static void CALLBACK callback(HINTERNET request, DWORD_PTR context, DWORD status, void* info, DWORD length)
    {
        // A notification for a handle without a context value has no Transfer to go to and is
        // dropped.
        if (context != 0)
            reinterpret_cast<Transfer*>(context)->onStatus(request, status, info, length);
    }

    const std::string& body() const { return body_; }
    HANDLE ended() const { return ended_.handle; }
    HANDLE released() const { return released_.handle; }
    // After released():
    const std::optional<std::string>& failure() const { return failure_; }
    HttpReply& reply() { return reply_; }

    // Only the first failure counts: once the transfer is over, a later one cannot turn a finished
    // reply into a failure.
    void fail(std::string why)
    {
        if (over_)
            return;
        failure_ = std::move(why);
        end();
    }

private:
    void onStatus(HINTERNET request, DWORD status, void* info, DWORD length)
    {
        // Once over_ is set no step asks WinHTTP for more, so the chain stops and only
        // HANDLE_CLOSING is still to come.
        switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            if (!over_ && !winHttp().ReceiveResponse(request, nullptr))
                fail("the reply could not be awaited: " + errorText(GetLastError()));
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            reply_.status = long(statusCode(request));
            reply_.contentType = headerText(request, WINHTTP_QUERY_CONTENT_TYPE);
            // Any Transfer-Encoding containing "chunked" in any case counts.
            reply_.chunked = asciiContainsIgnoringCase(headerText(request, WINHTTP_QUERY_TRANSFER_ENCODING), "chunked");
            announcedLength_ = contentLength(request);
            askForData(request);
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            // For this notification info points at the count of bytes ready to read.
            read(request, *static_cast<const DWORD*>(info));
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            received(request, static_cast<const char*>(info), length);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            // For a request error info is a WINHTTP_ASYNC_RESULT, whose dwError names the failure.
            const DWORD error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
            fail((isTimeout(error) ? "the server did not answer in time: " : "the exchange failed: ") +
                 errorText(error));
            break;
        }
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            // The last notification for the handle: from here on the transfer may be freed.
            SetEvent(released_.handle);
            break;
        default:
            break;
        }
    }

    // The Content-Length the server announced, if any.
    static std::optional<unsigned long long> contentLength(HINTERNET request)
    {
        const std::string text = headerText(request, WINHTTP_QUERY_CONTENT_LENGTH);
        unsigned long long length = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
        // Only a header made wholly of digits counts; an empty one, "12abc", " 42" or a value too
        // large for the type gives no length, and the body is then not checked against one.
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return length;
    }

    static DWORD statusCode(HINTERNET request)
    {
        // A failed query leaves the code 0.
        DWORD code = 0;
        DWORD size = sizeof code;
        winHttp().QueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
        return code;
    }

    void askForData(HINTERNET request)
    {
        if (!over_ && !winHttp().QueryDataAvailable(request, nullptr))
            fail("the reply could not be read: " + errorText(GetLastError()));
    }

    void read(HINTERNET request, DWORD available)
    {
        if (over_)
            return;
        if (available == 0)
            return endOfBody();
        // At most one buffer is read at a time: with 40,000 bytes ready, 16,384 are read, and the
        // rest is announced again after this read completes.
        const DWORD size = std::min<DWORD>(available, DWORD(buffer_.size()));
        // The read completes asynchronously into buffer_, and its data comes back in
        // READ_COMPLETE.
        if (!winHttp().ReadData(request, buffer_.data(), size, nullptr))
            fail("the reply could not be read: " + errorText(GetLastError()));
    }

    void received(HINTERNET request, const char* data, DWORD length)
    {
        if (over_)
            return;
        if (length == 0)
            return endOfBody();
        // Checked before appending, so the body never grows past the limit.
        if (reply_.body.size() + length > http::MaxReplyBytes)
            return fail("the reply is larger than " + std::to_string(http::MaxReplyBytes) + " bytes");
        reply_.body.append(data, length);
        if (announcedLength_ && reply_.body.size() == *announcedLength_)
            return end(); // all the server announced: WinHTTP would only say so once more
        askForData(request);
    }

    // WinHTTP also ends the body when the server closes the connection early: a reply shorter than its
    // Content-Length was cut short, and is no reply.
    void endOfBody()
    {
        if (announcedLength_ && reply_.body.size() < *announcedLength_)
            return fail("the reply ended after " + std::to_string(reply_.body.size()) + " of its " +
                        std::to_string(*announcedLength_) + " bytes");
        end();
    }

    void end()
    {
        over_ = true;
        SetEvent(ended_.handle);
    }

    const std::string body_;
    // A member, so it lives as long as any read WinHTTP still has pending into it.
    std::array<char, 16 * 1024> buffer_{};
    HttpReply reply_;
    std::optional<unsigned long long> announcedLength_;
    std::optional<std::string> failure_;
    bool over_ = false;
    Event ended_;
    Event released_;
};

// The value is copied into the parameter, and its address and size are what WinHTTP gets: a DWORD
// passes 4 bytes.
template <typename Value>
bool setOption(HINTERNET handle, DWORD option, Value value)
{
    return winHttp().SetOption(handle, option, &value, sizeof value);
}

void limitTime(HINTERNET request, std::chrono::milliseconds limit)
{
    // SetTimeouts takes ints, so the limit is held between 1 ms and the largest int; 30 s gives
    // 30,000 ms to resolving, connecting, sending and receiving alike.
    const int ms = int(std::clamp<long long>(limit.count(), 1, 0x7FFFFFFF));
    winHttp().SetTimeouts(request, ms, ms, ms, ms);
    // The receive time-out above does not cover the wait for the reply's headers; this one does.
    setOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, DWORD(ms));
}

HINTERNET openRequest(HINTERNET connection, const Target& target, Transfer& transfer)
{
    const std::wstring version = widen(http::ProtocolVersion);
    const HINTERNET request =
        winHttp().OpenRequest(connection, L"POST", target.path.c_str(), version.c_str(), WINHTTP_NO_REFERER,
                              WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr)
        fail("the request could not be made", GetLastError());
    // WinHTTP hands this address back in every callback, so the transfer must outlive the request.
    const auto context = reinterpret_cast<DWORD_PTR>(&transfer);
    const DWORD notifications =
        WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE;
    // The callback last: a request closed before it is set says nothing more to the transfer.
    if (!setOption(request, WINHTTP_OPTION_CONTEXT_VALUE, context) ||
        !setOption(request, WINHTTP_OPTION_REDIRECT_POLICY, DWORD(WINHTTP_OPTION_REDIRECT_POLICY_NEVER)) ||
        !setOption(request, WINHTTP_OPTION_DISABLE_FEATURE,
                   DWORD(WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE)) ||
        winHttp().SetStatusCallback(request, &Transfer::callback, notifications, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK) {
        // The error is read before CloseHandle, which may change it. The request is closed here
        // because the caller never gets it.
        const DWORD error = GetLastError();
        winHttp().CloseHandle(request);
        fail("the request could not be set up", error);
    }
    return request;
}

// Closes the request and waits until WinHTTP has let go of it; only then may the transfer go. The window keeps
// handling its messages meanwhile. WinHTTP under Wine goes on reading a reply whose headers are still arriving
// after its handle is closed, so the request's time-outs are made the shortest first: its next read fails, and
// the connection closes then. If WinHTTP does not let go in time, the transfer is left to it rather than freed
// under a callback.
constexpr std::chrono::seconds ReleaseLimit{10};

bool release(HINTERNET request, Transfer& transfer)
{
    winHttp().SetTimeouts(request, 1, 1, 1, 1);
    setOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, DWORD(1));
    winHttp().CloseHandle(request);
    // True only when HANDLE_CLOSING came within the limit; any other end of the wait counts as not
    // let go.
    return dispatchUntil(transfer.released(), Clock::now() + ReleaseLimit) == WaitEnd::Signalled;
}

} // namespace

WinHttpExchange::~WinHttpExchange()
{
    // Closed only when a request has opened it.
    if (session_)
        winHttp().CloseHandle(session_);
}

HINTERNET WinHttpExchange::session()
{
    if (session_ == nullptr) {
        const std::wstring agent = widen(http::UserAgent);
        // WINHTTP_FLAG_ASYNC makes the calls return at once and report through the status
        // callback, which the Transfer relies on. The session is kept for later requests.
        session_ = winHttp().Open(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (session_ == nullptr)
            fail("WinHTTP could not be started", GetLastError());
        // A system that refuses the TLS 1.3 flag is asked for TLS 1.2 alone; if that fails too,
        // WinHTTP's defaults stay.
        if (!setOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS,
                       DWORD(WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3)))
            setOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, DWORD(WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2));
    }
    return session_;
}

HttpReply WinHttpExchange::request(std::string_view body)
{
    // The nested message loop may call here again while a request waits; that call is refused
    // rather than sharing the session's state.
    if (busy_)
        throw HttpFailure("another request is in progress");
    busy_ = true;
    // Clears busy_ on every way out, throws included.
    const std::unique_ptr<bool, void (*)(bool*)> notBusy(&busy_, [](bool* busy) { *busy = false; });
    // The deadline is taken now, so connecting, sending and waiting share the one limit.
    const Clock::time_point deadline = Clock::now() + timeout_;

    const Target target = targetOf(url_);
    // WinHttpConnect only names the server; the network is used once the request is sent.
    const InternetHandle connection(winHttp().Connect(session(), target.host.c_str(), target.port, 0));
    if (connection.handle == nullptr)
        fail("no connection to " + url_, GetLastError());

    // On the heap, so it can be left to WinHTTP should the request not be let go.
    auto transfer = std::make_unique<Transfer>(body);
    const HINTERNET request = openRequest(connection.handle, target, *transfer);
    limitTime(request, timeout_);
    const std::wstring headers = L"Content-Type: " + widen(http::FormContentType);
    const auto size = DWORD(transfer->body().size());
    // A header length of -1 means a terminated string. The total length equals the size given, so
    // the whole body goes in this call.
    if (!winHttp().SendRequest(request, headers.c_str(), DWORD(-1), const_cast<char*>(transfer->body().data()), size,
                               size, reinterpret_cast<DWORD_PTR>(transfer.get())))
        transfer->fail("the request could not be sent: " + errorText(GetLastError()));

    // An exchange that has already ended needs no message loop.
    const WaitEnd end = WaitForSingleObject(transfer->ended(), 0) == WAIT_OBJECT_0
                            ? WaitEnd::Signalled
                            : dispatchUntil(transfer->ended(), deadline);
    // The request is let go before any outcome is thrown, so the transfer is never freed while
    // WinHTTP may still call it.
    if (!release(request, *transfer)) {
        // The pointer is given up without freeing: WinHTTP's late callbacks still reach it.
        transfer.release(); // still WinHTTP's
        throw HttpFailure("WinHTTP did not let go of the request");
    }
    // Deadline and quit come before the transfer's own failure, which at that point may be missing
    // or partial.
    if (end == WaitEnd::Deadline)
        throw HttpFailure("the exchange took longer than " + std::to_string(timeout_.count()) + " ms");
    if (end == WaitEnd::Quit)
        throw HttpFailure("the program is ending");
    if (transfer->failure())
        throw HttpFailure(*transfer->failure());
    return std::move(transfer->reply());
}
