// The program's window showing the largest reply it accepts: from the reply's arrival (the loopback server has
// written it to the connection) until the status box holds the whole text, which the window puts in over turns of
// its message loop, against one WM_SETTEXT of the same text into a like box (an edit control of the same styles,
// size and font in the same window, as Windows makes it); and meanwhile the longest the window took to answer a
// message, asked again and again from another thread as Windows asks before it calls a window "not responding",
// against the same while the window stands idle as long.
#include "bench/win32/WindowsFigures.h"

#include "bench/program/TypicalRegistrationFile.h"
#include "bench/support/FigureTable.h"
#include "bench/support/Median.h"

#include "registration/RegistrationFile.h"
#include "registration/Windows1252.h"
#include "tests/support/core/HardReplies.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/LoopbackServer.h"
#include "tests/win32/support/WindowInThisProcess.h"
#include "win32/ControlIds.h"
#include "win32/ShownText.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto ShowLimit = std::chrono::minutes(3);

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::u16string shownAfterSend(const std::string& host, std::u16string_view reply)
{
    return shownText(u"Kontaktar " + std::u16string(host.begin(), host.end()) +
                     u"...\r\nSkickar kundregistrering...\r\n" + std::u16string(reply));
}

// Handles the thread's messages until `done` holds; fails the measurement when that takes too long.
template <typename Condition>
void handleMessagesOrFail(Condition done)
{
    if (!handleMessagesUntil(done, ShowLimit))
        throw std::runtime_error("the window did not get there in time");
}

// The program's window, shown, for one measurement.
struct ShownWindow : WindowInThisProcess {
    explicit ShownWindow(const std::string& host) : WindowInThisProcess(host) { form().Form_Load(); }
};

// From its own thread, sends the window WM_NULL again and again until it goes; keeps the longest answer of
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
              finished_ = true;
          })
    {
    }
    // The window's messages are handled until the thread has ended: its last question would otherwise wait for
    // an answer while this thread waits for it.
    ~AnswerProbe()
    {
        stop_ = true;
        handleMessagesOrFail([this] { return finished_.load(); });
        thread_.join();
    }
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    double longestMs() const { return longest_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<double> longest_{0};
    std::thread thread_;
};

struct Shown {
    double ms = 0;
    double longestUnansweredMs = 0;
};

// The reply goes in windows-1252, a byte for each of its characters.
Shown showOnce(std::u16string_view reply)
{
    std::atomic<Clock::rep> arrived{0};
    const std::string bytes = windows1252::encodeWithReferences(reply);
    const std::string response =
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=windows-1252\r\nContent-Length: " +
        std::to_string(bytes.size()) + "\r\n\r\n" + bytes;
    LoopbackServer server([&](Connection& c) {
        c.readRequest();
        c.send(response);
        arrived = Clock::now().time_since_epoch().count();
    });
    const std::size_t expected = shownAfterSend(server.host(), reply).size();
    const ShownWindow shown(server.host());
    SetDlgItemTextW(shown.window(), Text1Id, L"asa.oberg@verkstaden.example");
    AnswerProbe probe(shown.window(), arrived);
    const HWND status = shown.control(txtResponseId);
    PostMessageW(shown.window(), WM_COMMAND, MAKEWPARAM(Command1Id, BN_CLICKED), LPARAM(shown.control(Command1Id)));
    handleMessagesOrFail([&] { return arrived != 0 && std::size_t(GetWindowTextLengthW(status)) == expected; });
    const auto start = Clock::time_point(Clock::duration(arrived.load()));
    return {millisecondsSince(start), probe.longestMs()};
}

// The floor: the same text put at once into an edit control like the status box, in the program's window.
double setIntoLikeBox(const std::u16string& text)
{
    const ShownWindow shown("127.0.0.1:1");
    const HWND status = shown.control(txtResponseId);
    RECT rect{};
    GetWindowRect(status, &rect);
    MapWindowPoints(nullptr, shown.window(), reinterpret_cast<POINT*>(&rect), 2);
    const HWND box =
        CreateWindowExW(DWORD(GetWindowLongPtrW(status, GWL_EXSTYLE)), L"EDIT", L"",
                        DWORD(GetWindowLongPtrW(status, GWL_STYLE)), rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, shown.window(), nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(box, WM_SETFONT, SendMessageW(status, WM_GETFONT, 0, 0), FALSE);
    SendMessageW(box, EM_SETLIMITTEXT, 0, 0);
    SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    UpdateWindow(shown.window());
    const std::wstring wide(text.begin(), text.end());
    const auto start = Clock::now();
    SetWindowTextW(box, wide.c_str());
    const double ms = millisecondsSince(start);
    if (std::size_t(GetWindowTextLengthW(box)) != text.size())
        throw std::runtime_error("the like box did not take the text");
    return ms;
}

// The floor of the answers: the window shown and idle for `duration`.
double longestUnansweredWhileIdle(std::chrono::milliseconds duration)
{
    const ShownWindow shown("127.0.0.1:1");
    const std::atomic<Clock::rep> from{Clock::now().time_since_epoch().count()};
    AnswerProbe probe(shown.window(), from);
    const auto end = Clock::now() + duration;
    handleMessagesOrFail([end] { return Clock::now() >= end; });
    return probe.longestMs();
}

} // namespace

void printReplyShownFigures(int runs)
{
    const CurrentTemporaryDirectory directory;
    directory.write(RegistrationFileName, TypicalRegistrationFile);
    const std::u16string& largest = hardReply("1 MiB of words on one line").text;
    showOnce(u"Tack!"); // the first window of a process loads its fonts and classes
    const std::u16string largestShown = shownAfterSend("127.0.0.1:65535", largest);
    std::vector<double> largeMs, setMs;
    double largeLongest = 0, idleLongest = 0;
    for (int run = 0; run < runs; ++run) {
        const Shown large = showOnce(largest);
        largeMs.push_back(large.ms);
        largeLongest = std::max(largeLongest, large.longestUnansweredMs);
        setMs.push_back(setIntoLikeBox(largestShown));
        idleLongest = std::max(idleLongest, longestUnansweredWhileIdle(std::chrono::milliseconds(int(large.ms))));
    }
    printFigureRow(windowsRow("1 MiB reply shown; floor WM_SETTEXT (ms)"), median(largeMs), median(setMs), "<= 1.5");
    printFigureRow(windowsRow("longest unanswered while shown; idle (ms)"), largeLongest, idleLongest,
                   "ours <= 100 ms");
}
