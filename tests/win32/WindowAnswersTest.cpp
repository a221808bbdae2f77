#include "support/LoopbackServer.h"
#include "support/ProgramWindow.h"
#include "support/TemporaryDirectory.h"
#include "support/WindowInThisProcess.h"
#include "win32/ShownStatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Far above what the window takes between two messages, and far below the seconds it was frozen for.
constexpr UINT AnswerLimitMs = 2000;

// From a thread of its own, asks the window again and again whether it answers, as Windows does before it
// calls a window "not responding", and counts the times it did not.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND window)
        : thread_([this, window] {
              while (!stop_) {
                  DWORD_PTR result = 0;
                  if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, AnswerLimitMs, &result))
                      ++unanswered_;
                  ++asked_;
                  Sleep(20);
              }
          })
    {
    }
    ~AnswerProbe() { stopped(); }
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    void stopped()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int asked() const { return asked_; }
    int unanswered() const { return unanswered_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> asked_{0};
    std::atomic<int> unanswered_{0};
    std::thread thread_;
};

const std::u16string Failed = u"Kundregistreringen misslyckades. Läs registreringsinformation.";

class WindowAnswers : public testing::Test {
protected:
    void SetUp() override { dir_.write("MORKEL.INI", "[Register]\r\nTagare=Anna\r\n"); }

    // Sends from the window in this process and handles its messages until the status box shows `last` as
    // the line after the two of the send.
    bool send(WindowInThisProcess& window, const std::string& host, std::u16string_view last)
    {
        window.send(L"kund@exempel.se");
        const std::u16string shown = shownStatus(u"Kontaktar " + std::u16string(host.begin(), host.end()) +
                                                 u"...\r\nSkickar kundregistrering...\r\n" + std::u16string(last));
        return handleMessagesUntil([&] { return window.text(txtResponseId) == shown; }, ColdMachineLimit);
    }

    CurrentTemporaryDirectory dir_;
};

// The server sends the status line a byte at a time and never ends its headers. At the time limit the send
// fails, the window goes on answering while WinHTTP lets go of the request, and the connection is closed then,
// not when the program ends.
TEST_F(WindowAnswers, AtTheTimeLimitAndTheConnectionClosesThen)
{
    std::atomic<bool> closed{false};
    LoopbackServer server([&closed](Connection& c) {
        c.readRequest();
        for (const char byte : "HTTP/1.0 200 OK\r\nX-Langsam: " + std::string(1000, 'y')) {
            c.send(std::string_view(&byte, 1));
            if (c.closedByClient(2s)) {
                closed = true;
                return;
            }
        }
    });
    WindowInThisProcess window(server.host());
    window.form().Http1.setTimeout(3s);
    AnswerProbe probe(window.window());
    EXPECT_TRUE(send(window, server.host(), Failed));
    probe.stopped();
    EXPECT_EQ(probe.unanswered(), 0) << "of " << probe.asked();
    EXPECT_TRUE(eventually([&] { return closed.load(); }, ColdMachineLimit)) << "the connection is still open";
}

// A reply of 1 MiB on one line is shown whole, and the window answers all the while.
TEST_F(WindowAnswers, WhileALongReplyIsShown)
{
    const std::string reply(1024 * 1024, 'x');
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", reply));
    WindowInThisProcess window(server.host());
    AnswerProbe probe(window.window());
    EXPECT_TRUE(send(window, server.host(), std::u16string(reply.begin(), reply.end())))
        << "every character of the reply, broken into lines for showing";
    probe.stopped();
    EXPECT_EQ(probe.unanswered(), 0) << "of " << probe.asked();
}

} // namespace
