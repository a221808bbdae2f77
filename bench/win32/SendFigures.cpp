// A whole send (file read, body, the asynchronous WinHTTP exchange in a nested message loop, reply decoded)
// against what it cannot do without: a plain synchronous WinHTTP POST of the same body to the same loopback
// server, and kernel32's profile reader asked for the eleven values of the same registration file; all taken
// in turns.
#include "bench/win32/WindowsFigures.h"

#include "bench/program/TypicalRegistrationFile.h"
#include "bench/support/FigureTable.h"
#include "bench/support/Median.h"

#include "registration/Module1.h"
#include "registration/RegistrationBody.h"
#include "registration/RegistrationFile.h"
#include "registration/SendRegistration.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/LoopbackServer.h"
#include "win32/WinHttpExchange.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

constexpr int MinimumTurns = 300;
constexpr std::string_view Reply = "Tack f\xC3\xB6r din registrering! Licensnyckeln skickas med e-post.";

class RecordingForm : public RegistrationForm {
public:
    std::u16string emailText() const override { return u"asa.oberg@verkstaden.example"; }
    std::u16string statusText() const override { return status; }
    void setStatusText(std::u16string_view text) override { status = text; }
    void setSendCaption(std::u16string_view text) override { caption = text; }

    std::u16string status;
    std::u16string caption;
};

struct Handle {
    explicit Handle(HINTERNET h) : handle(h)
    {
        if (h == nullptr)
            throw std::runtime_error("WinHTTP failed: " + std::to_string(GetLastError()));
    }
    ~Handle() { WinHttpCloseHandle(handle); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET handle;
};

// The floor: one blocking POST on a session kept open, as the program keeps its own, the reply read whole.
void plainPost(HINTERNET session, INTERNET_PORT port, const std::string& body)
{
    const Handle connection(WinHttpConnect(session, L"127.0.0.1", port, 0));
    const Handle request(WinHttpOpenRequest(connection.handle, L"POST", L"/Morkel.asp", L"HTTP/1.0", WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    const wchar_t* headers = L"Content-Type: application/x-www-form-urlencoded";
    if (!WinHttpSendRequest(request.handle, headers, DWORD(-1), const_cast<char*>(body.data()), DWORD(body.size()),
                            DWORD(body.size()), 0) ||
        !WinHttpReceiveResponse(request.handle, nullptr))
        throw std::runtime_error("the plain POST failed: " + std::to_string(GetLastError()));
    std::string reply;
    char buffer[16 * 1024];
    for (DWORD got = 0; WinHttpReadData(request.handle, buffer, sizeof buffer, &got) && got > 0;)
        reply.append(buffer, got);
}

// The other half of the floor: the eleven values, each read by kernel32 from the file itself.
void elevenProfileReads(const std::string& file)
{
    const std::string section(RegistrationSection);
    for (const std::string_view key : RegistrationKeys) {
        char value[RegistrationValueBufferSize];
        GetPrivateProfileStringA(section.c_str(), std::string(key).c_str(), "", value, sizeof value, file.c_str());
    }
}

template <typename Work>
double milliseconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void printSendFigures(int runs)
{
    const CurrentTemporaryDirectory directory;
    directory.write(RegistrationFileName, TypicalRegistrationFile);
    LoopbackServer server(LoopbackServer::answering(200, "text/plain; charset=utf-8", Reply));
    const std::string host = server.host();
    const auto port = INTERNET_PORT(std::stoi(host.substr(host.find(':') + 1)));
    const std::string url = registrationUrl(host, "http");

    WinHttpExchange exchange;
    RecordingForm form;
    const auto send = [&] {
        SendRegistration(form, exchange, u"127.0.0.1", url);
        if (form.caption != u"Ok")
            throw std::runtime_error("the send failed");
    };
    send(); // the first request of a process loads WinHTTP and Winsock
    const std::string body = LoopbackServer::bodyOf(server.requests().back());
    const Handle session(WinHttpOpen(L"Kundregistrering/1.00", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    plainPost(session.handle, port, body);

    WinHttpExchange exchangeAlone;
    exchangeAlone.setURL(url);
    const std::string file = directory.file(RegistrationFileName).string();
    // A send takes milliseconds, and under Wine the first seconds of a process vary two- to fourfold from one
    // turn to the next: many turns put the median where the process has settled.
    const int turns = std::max(runs, MinimumTurns);
    std::vector<double> ours, alone, local, fileRead, post, reads;
    for (int run = 0; run < turns; ++run) {
        ours.push_back(milliseconds(send));
        alone.push_back(milliseconds([&] { exchangeAlone.request(body); }));
        local.push_back(milliseconds([&] { buildRegistrationBody(readRegistrationValues(), form.emailText()); }));
        fileRead.push_back(milliseconds([&] { readRegistrationBytes(directory.file(RegistrationFileName)); }));
        post.push_back(milliseconds([&] { plainPost(session.handle, port, body); }));
        reads.push_back(milliseconds([&] { elevenProfileReads(file); }));
    }
    std::vector<double> floor(post.size());
    for (std::size_t i = 0; i < post.size(); ++i)
        floor[i] = post[i] + reads[i];
    printFigureRow(windowsRow("send vs POST + 11 profile reads (ms)"), median(ours), median(floor), "<= 1.10");
    printFigureRow("  floor: the plain WinHTTP POST alone (ms)", median(ours), median(post), "(reference)");
    printFigureRow("  of which the exchange alone (ms)", median(alone), median(post), "(breakdown)");
    printFigureRow("  of which file read and body (ms)", median(local), median(reads), "(breakdown)");
    printFigureRow("  of which the file read (ms)", median(fileRead), median(reads), "(breakdown)");
}
