// The program's window showing the largest reply it accepts, against a short one: from the reply's arrival
// (the loopback server has written it to the connection) until the status box holds the whole text, which the window
// puts in over turns of its message loop; and meanwhile the longest the window took to answer a message, asked again
// and again from another thread as Windows asks before it calls a window "not responding".
#include "bench/win32/WindowsFigures.h"

#include "bench/FigureTable.h"
#include "bench/Median.h"
#include "bench/TypicalRegistrationFile.h"

#include "registration/HttpExchange.h"
#include "registration/RegistrationFile.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TemporaryDirectory.h"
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
    const std::size_t expected = shownStatus(u"Kontaktar " + host16 + u"...\r\nSkickar kundregistrering...\r\n" +
                                             std::u16string(reply.begin(), reply.end()))
                                     .size();

    std::optional<frmMain> form;
    form.emplace(host16, "http://" + host + "/Morkel.asp");
    form->Form_Load();
    const HWND window = FindWindowW(FRMMAIN_CLASS, nullptr);
    const HWND status = GetDlgItem(window, txtResponseId);
    SetDlgItemTextW(window, Text1Id, L"asa.oberg@verkstaden.example");

    Clock::time_point done{};
    double longest = 0;
    {
        AnswerProbe probe(window, arrived);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(Command1Id, BN_CLICKED), LPARAM(GetDlgItem(window, Command1Id)));
        const auto deadline = Clock::now() + ShowLimit;
        while (arrived == 0 || std::size_t(GetWindowTextLengthW(status)) != expected) {
            if (Clock::now() > deadline)
                throw std::runtime_error("the reply was not shown whole");
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
            for (MSG message{}; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
                DispatchMessageW(&message);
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

} // namespace

void printReplyShownFigures(int runs)
{
    const CurrentTemporaryDirectory directory;
    directory.write(RegistrationFileName, TypicalRegistrationFile);
    const std::string largest = repeatedToLength("Tack for din registrering. ", http::MaxReplyBytes);
    const std::string shortReply = "Tack for din registrering! Licensnyckeln skickas med e-post.";
    showOnce(shortReply); // the first window of a process loads its fonts and classes
    std::vector<double> largeMs, shortMs;
    double largeLongest = 0, shortLongest = 0;
    for (int run = 0; run < runs; ++run) {
        const Shown large = showOnce(largest);
        const Shown small = showOnce(shortReply);
        largeMs.push_back(large.ms);
        shortMs.push_back(small.ms);
        largeLongest = std::max(largeLongest, large.longestUnansweredMs);
        shortLongest = std::max(shortLongest, small.longestUnansweredMs);
    }
    printFigureRow("Windows: 1 MiB reply shown; floor short (ms)", median(largeMs), median(shortMs),
                   "(in pieces, answering)");
    printFigureRow("Windows: longest unanswered while shown (ms)", largeLongest, shortLongest, "ours <= 100 ms");
}
