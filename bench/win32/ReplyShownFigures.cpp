// The program's window showing the largest reply it accepts: from the reply's arrival (the loopback server has
// written it to the connection) until the status box holds the whole text, which the window puts in over turns of
// its message loop, against one WM_SETTEXT of the same text into a like box (an edit control of the same styles,
// size and font in the same window, as Windows makes it); and meanwhile the longest the window took to answer a
// message, asked again and again from another thread as Windows asks before it calls a window "not responding",
// against the same while a short reply is shown.
#include "WindowsFigures.h"

#include "FigureTable.h"
#include "Median.h"
#include "TypicalRegistrationFile.h"

#include "registration/HttpExchange.h"
#include "registration/RegistrationFile.h"
#include "support/LoopbackServer.h"
#include "support/TemporaryDirectory.h"
#include "win32/ControlIds.h"
#include "win32/ShownStatus.h"
#include "win32/frmMain.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto ShowLimit = std::chrono::minutes(3);

struct Shown {
    double ms = 0;
    double longestUnansweredMs = 0;
};

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::u16string shownAfterSend(const std::string& host, const std::string& reply)
{
    return shownStatus(u"Kontaktar " + std::u16string(host.begin(), host.end()) +
                       u"...\r\nSkickar kundregistrering...\r\n" + std::u16string(reply.begin(), reply.end()));
}

void handleMessages()
{
    for (MSG message{}; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
        DispatchMessageW(&message);
}

std::string repeatedToLength(std::string_view piece, std::size_t length)
{
    std::string text;
    while (text.size() < length)
        text += piece;
    text.resize(length);
    return text;
}

// From its own thread, sends the window WM_NULL again and again until stopped; keeps the longest answer of
// those asked after `from`.
class AnswerProbe {
public:
    AnswerProbe(HWND window, const std::atomic<Clock::rep>& from)
        : thread_([this, window, &from] {
              while (!stop_) {
                  const auto asked = Clock::now();
                  DWORD_PTR result = 0;
                  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
                  const auto took = Clock::now() - asked;
                  if (from != 0 && asked.time_since_epoch().count() >= from)
                      longest_ = std::max(longest_.load(), std::chrono::duration<double, std::milli>(took).count());
                  Sleep(1);
              }
          })
    {
    }
    ~AnswerProbe()
    {
        stop_ = true;
        thread_.join();
    }
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    double longestMs() const { return longest_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::thread thread_;
};

Shown showOnce(const std::string& reply)
{
    std::atomic<Clock::rep> arrived{0};
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Length: " +
                                 std::to_string(reply.size()) + "\r\n\r\n" + reply;
    LoopbackServer server([&](Connection& c) {
        c.readRequest();
        c.send(response);
        arrived = Clock::now().time_since_epoch().count();
    });
    const std::string host = server.host();
    const std::u16string host16(host.begin(), host.end());
    const std::size_t expected = shownAfterSend(host, reply).size();

    std::optional<frmMain> form;
    form.emplace(host16, "http://" + host + "/Morkel.asp");
    form->Form_Load();
    const HWND window = FindWindowW(FRMMAIN_CLASS, nullptr);
    SetDlgItemTextW(window, Text1Id, L"asa.oberg@verkstaden.example");

    Clock::time_point done{};
    double longest = 0;
    {
        AnswerProbe probe(window, arrived);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(Command1Id, BN_CLICKED), LPARAM(GetDlgItem(window, Command1Id)));
        const auto deadline = Clock::now() + ShowLimit;
        while (arrived == 0 || std::size_t(GetWindowTextLengthW(GetDlgItem(window, txtResponseId))) != expected) {
            if (Clock::now() > deadline)
                throw std::runtime_error("the reply was not shown whole");
            MSG message{};
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            else
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        }
        done = Clock::now();
        longest = probe.longestMs();
    }
    form.reset();
    MSG quit{};
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    const auto start = Clock::time_point(Clock::duration(arrived.load()));
    return {std::chrono::duration<double, std::milli>(done - start).count(), longest};
}

// The floor: the same text put at once into an edit control like the status box, in the program's window.
double setIntoLikeBox(const std::u16string& text)
{
    std::optional<frmMain> form;
    form.emplace(u"127.0.0.1:1", "http://127.0.0.1:1/Morkel.asp");
    form->Form_Load();
    const HWND window = FindWindowW(FRMMAIN_CLASS, nullptr);
    const HWND status = GetDlgItem(window, txtResponseId);
    RECT rect{};
    GetWindowRect(status, &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    const HWND box = CreateWindowExW(DWORD(GetWindowLongPtrW(status, GWL_EXSTYLE)), L"EDIT", L"",
                                     DWORD(GetWindowLongPtrW(status, GWL_STYLE)), rect.left, rect.top,
                                     rect.right - rect.left, rect.bottom - rect.top, window, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    SendMessageW(box, WM_SETFONT, SendMessageW(status, WM_GETFONT, 0, 0), FALSE);
    SendMessageW(box, EM_SETLIMITTEXT, 0, 0);
    SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    handleMessages();
    const std::wstring wide(text.begin(), text.end());
    const auto start = Clock::now();
    SetWindowTextW(box, wide.c_str());
    const double ms = millisecondsSince(start);
    if (std::size_t(GetWindowTextLengthW(box)) != text.size())
        throw std::runtime_error("the like box did not take the text");
    handleMessages();
    form.reset();
    MSG quit{};
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    return ms;
}

} // namespace

void printReplyShownFigures(int runs)
{
    const CurrentTemporaryDirectory directory;
    directory.write(RegistrationFileName, TypicalRegistrationFile);
    const std::string largest = repeatedToLength("Tack for din registrering. ", http::MaxReplyBytes);
    const std::string shortReply = "Tack for din registrering! Licensnyckeln skickas med e-post.";
    showOnce(shortReply); // the first window of a process loads its fonts and classes
    const std::u16string largestShown = shownAfterSend("127.0.0.1:65535", largest);
    std::vector<double> largeMs, setMs;
    double largeLongest = 0, shortLongest = 0;
    for (int run = 0; run < runs; ++run) {
        const Shown large = showOnce(largest);
        setMs.push_back(setIntoLikeBox(largestShown));
        const Shown small = showOnce(shortReply);
        largeMs.push_back(large.ms);
        largeLongest = std::max(largeLongest, large.longestUnansweredMs);
        shortLongest = std::max(shortLongest, small.longestUnansweredMs);
    }
    printFigureRow("Windows: 1 MiB reply shown; floor WM_SETTEXT (ms)", median(largeMs), median(setMs), "<= 1.5");
    printFigureRow("Windows: longest unanswered while shown (ms)", largeLongest, shortLongest, "ours <= 100 ms");
}
