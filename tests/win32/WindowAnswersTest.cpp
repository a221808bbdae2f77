#include "tests/support/core/FailureLine.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/LoopbackServer.h"
#include "tests/win32/support/ProgramWindow.h"
#include "tests/win32/support/WindowInThisProcess.h"
#include "win32/ShownText.h"
#include "win32/WindowLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Far above what the window takes between two messages, even when a loaded machine stalls it for a moment, and
// well below the time WinHTTP can take to let go of a request, which the window must not spend unanswering.
constexpr UINT AnswerLimitMs = 5000;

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
              finished_ = true;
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

    // Ends the asking; the window's messages are handled meanwhile, so that its last question is answered.
    void stopped()
    {
        stop_ = true;
        handleMessagesUntil([this] { return finished_.load(); }, ColdMachineLimit);
    }
    int asked() const { return asked_; }
    int unanswered() const { return unanswered_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> asked_{0};
    std::atomic<int> unanswered_{0};
    std::thread thread_;
};

// Whether a control of the window is hidden, as the status box is while a long text goes in (the window itself
// is never shown here).
bool hasHiddenControl(HWND window)
{
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) == 0 && GetDlgCtrlID(child) != StatusNameId)
            return true;
    return false;
}

const std::u16string Failed(FailureLine);

class WindowAnswers : public testing::Test {
protected:
    void SetUp() override { dir_.write("MORKEL.INI", "[Register]\r\nTagare=Anna\r\n"); }

    // What the status box shows once a send's third line is `last`.
    static std::u16string shownAfter(const std::string& host, std::u16string_view last)
    {
        return shownText(u"Kontaktar " + std::u16string(host.begin(), host.end()) +
                         u"...\r\nSkickar kundregistrering...\r\n" + std::u16string(last));
    }

    // Sends from the window in this process and handles its messages until the status box shows `last` as
    // the line after the two of the send.
    bool send(WindowInThisProcess& window, const std::string& host, std::u16string_view last)
    {
        window.send(L"kund@exempel.se");
        const std::u16string shown = shownAfter(host, last);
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

// A reply of 1 MiB on one line goes into the status box over many turns of the message loop, each of them
// short, after the click's handler has returned; the box ends up with every character, shown, and the window
// answers all the while. The box stays the same window, so that a program holding its handle (automation, an
// assistive technology) keeps it: after its label, which names it for assistive technology, and after the
// e-mail box in the tab order, with the keyboard focus it had.
TEST_F(WindowAnswers, WhileALongReplyIsShown)
{
    const std::string reply(1024 * 1024, 'x');
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", reply));
    WindowInThisProcess window(server.host());
    const std::u16string shown = shownAfter(server.host(), std::u16string(reply.begin(), reply.end()));
    const HWND box = window.control(txtResponseId);
    AnswerProbe probe(window.window());
    SetFocus(box);
    window.send(L"kund@exempel.se");
    EXPECT_LT(window.text(txtResponseId).size(), shown.size()) << "the whole reply was laid out in one go";
    EXPECT_TRUE(handleMessagesUntil([&] { return window.text(txtResponseId) == shown; }, ColdMachineLimit))
        << "every character of the reply, broken into lines for showing";
    probe.stopped();
    EXPECT_EQ(probe.unanswered(), 0) << "of " << probe.asked();

    EXPECT_EQ(window.control(txtResponseId), box) << "the status box is another window";
    EXPECT_FALSE(hasHiddenControl(window.window()));
    EXPECT_EQ(GetWindow(box, GW_HWNDPREV), window.control(StatusNameId));
    EXPECT_EQ(GetNextDlgTabItem(window.window(), window.control(Text1Id), FALSE), box);
    EXPECT_EQ(GetFocus(), box);
}

// Moved to a monitor of another resolution while a long reply goes in, the window lays the status box out anew
// with what it showed before the reply, at once, and shows the box; the whole reply then goes in, in the new
// font.
TEST_F(WindowAnswers, LaysTheStatusBoxOutAnewWhileALongReplyGoesIn)
{
    const std::string reply(1024 * 1024, 'x');
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", reply));
    const std::string host = server.host();
    WindowInThisProcess window(host);
    const std::u16string before =
        u"Kontaktar " + std::u16string(host.begin(), host.end()) + u"...\r\nSkickar kundregistrering...";
    const std::u16string shown = shownAfter(host, std::u16string(reply.begin(), reply.end()));
    window.send(L"kund@exempel.se");
    ASSERT_TRUE(handleMessagesUntil([&] { return window.text(txtResponseId).size() > before.size() + 100000; },
                                    ColdMachineLimit))
        << "part of the reply in the box";

    RECT suggested{100, 80, 700, 500};
    SendMessageW(window.window(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_TRUE(window.text(txtResponseId) == before) << "the box holds " << window.text(txtResponseId).size();
    EXPECT_FALSE(hasHiddenControl(window.window()));

    EXPECT_TRUE(handleMessagesUntil([&] { return window.text(txtResponseId) == shown; }, ColdMachineLimit));
    EXPECT_FALSE(hasHiddenControl(window.window()));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window.control(txtResponseId), WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_EQ(font.lfHeight, layoutFor(144).font.lfHeight);
}

// Another program's text put into the status box while a long reply is still going in stands: the rest of the
// reply is dropped, not put over it.
TEST_F(WindowAnswers, AnotherProgramsTextStandsOverAReplyStillGoingIn)
{
    const std::string reply(1024 * 1024, 'x');
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", reply));
    WindowInThisProcess window(server.host());
    window.send(L"kund@exempel.se");
    ASSERT_TRUE(handleMessagesUntil([&] { return hasHiddenControl(window.window()); }, ColdMachineLimit))
        << "the reply goes in out of sight";
    SetWindowTextW(window.control(txtResponseId), L"Annat program");
    EXPECT_TRUE(handleMessagesUntil([&] { return !hasHiddenControl(window.window()); }, ColdMachineLimit));
    const std::u16string shown = window.text(txtResponseId);
    EXPECT_TRUE(shown == u"Annat program") << "the status box holds " << shown.size() << " characters";
}

} // namespace
