/*
 * Runs each hostile-server case against the window in this process: a loopback server plays the
 * case, the window sends one registration, and the test waits until the status box shows the
 * expected text; for slow cases a thread timer meanwhile tries to close the window and click
 * again.
 */
#include "tests/support/core/CaseName.h"
#include "tests/support/core/FailureLine.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/HostileServers.h"
#include "tests/win32/support/ProgramWindow.h"
#include "tests/win32/support/WindowInThisProcess.h"
#include "win32/ShownText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

const std::u16string Failed(FailureLine);

// What the test does while the request runs, from a timer of the thread's, once the server has the request:
// asks the window to close and clicks the button again; both must be refused.
struct Poke {
    WindowInThisProcess* window = nullptr;
    const LoopbackServer* server = nullptr;
    std::optional<bool> stillOpen;
    bool busyMeanwhile = false;
};
// Global, since the timer callback receives no pointer of the test's.
Poke poke;

void CALLBACK pokeOnceConnected(HWND, UINT, UINT_PTR timer, DWORD)
{
    // Keeps waiting while the server has no connection yet and the request still runs; a request
    // that ends first stops the waiting too.
    if (poke.server->connections() == 0 && poke.window->form().Http1.busy())
        return;
    KillTimer(nullptr, timer);
    poke.busyMeanwhile = poke.window->form().Http1.busy();
    SendMessageW(poke.window->window(), WM_CLOSE, 0, 0);
    poke.window->send(L"kund@exempel.se");
    poke.stillOpen = IsWindow(poke.window->window()) != FALSE;
}

// The same cases as the Linux window's, here against the Windows window and its WinHTTP exchange.
class HostileServer : public testing::TestWithParam<hostile_servers::Case> {
protected:
    void SetUp() override { dir_.write("MORKEL.INI", "[Register]\r\nTagare=Anna\r\n"); }

    CurrentTemporaryDirectory dir_;
};

TEST_P(HostileServer, EndsInAClearState)
{
    const hostile_servers::Case& c = GetParam();
    std::optional<LoopbackServer> server;
    if (c.handler)
        server.emplace(*c.handler);
    // Without a handler there is no server, and the window is pointed at a host nothing listens
    // on.
    const std::string host = server ? server->host() : LoopbackServer::unusedHost();
    WindowInThisProcess window(host);
    window.form().Http1.setTimeout(hostile_servers::TimeLimit);
    poke = Poke{&window, server ? &*server : nullptr};
    // A timer with no window belongs to this thread and fires every 10 ms while the thread's
    // messages are handled.
    if (c.slow)
        SetTimer(nullptr, 0, 10, &pokeOnceConnected);
    window.send(L"kund@exempel.se");

    // A case with no reply expects the failure line after the two progress lines.
    const std::u16string status = u"Kontaktar " + std::u16string(host.begin(), host.end()) +
                                  u"...\r\nSkickar kundregistrering...\r\n" + c.reply.value_or(Failed);
    const std::u16string shown = shownText(status);
    EXPECT_TRUE(handleMessagesUntil([&] { return window.text(txtResponseId) == shown; }, ColdMachineLimit))
        << "the status box holds " << window.text(txtResponseId).size() << " of " << shown.size() << " characters";
    EXPECT_EQ(window.text(Command1Id), c.reply ? u"Ok" : u"Skicka!");
    if (c.slow) {
        EXPECT_TRUE(poke.busyMeanwhile);
        EXPECT_EQ(poke.stillOpen, std::optional(true)) << "a close request while the request ran";
    }
    if (server) {
        EXPECT_EQ(server->connections(), 1) << "one click, one connection";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileServer, testing::ValuesIn(hostile_servers::cases()),
                         [](const auto& param) { return caseName(param.param.what); });

} // namespace
