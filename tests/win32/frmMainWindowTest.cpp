/*
 * Runs the real program in a process of its own, in a temporary directory that holds a
 * registration file, and points it at a LoopbackServer owned by each test. Each test drives the
 * window through ProgramWindow and then checks the status box, the button caption and the bytes
 * the server received. The fixture writes the file in SetUp, and start must be called before
 * program(). When program_ is reset or the fixture is destroyed, the ProgramWindow goes with it
 * and ends a process that is still running.
 */
#include "tests/support/core/FailureLine.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/LoopbackServer.h"
#include "tests/win32/support/ProgramWindow.h"
#include "win32/ControlIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// The status line expected after any failed send, held in the same string type that status()
// returns.
const std::u16string Failed(FailureLine);

// Written by the vendor's software in the system code page, windows-1252.
const std::string RegistrationFile = "[Register]\r\n"
                                     "Tagare=Svensson & S\xF6ner AB\r\n"
                                     "Date=2026-12-12\r\n"
                                     "Adr2=c/o B\xE4\x63k\r\n"
                                     "Ort=Malm\xF6\r\n"
                                     "Tel=+46 8 123\r\n"
                                     "Kontakt=\xC5sa \xD6\x62\x65rg\r\n"
                                     "Dealer=a=b \x80\x35\r\n";
// Every field of the file, in a fixed order. Adr1, Postnr, Orgnr and Fax are sent empty although
// the file lacks them. File bytes are percent-encoded as they stand: '&' becomes %26, '/' becomes
// %2F, '+' becomes %2B, '=' inside a value becomes %3D, byte 80 becomes %80, and spaces become
// '+'. Email comes last and keeps the typed leading space as "+kund%40exempel.se".
const std::string RegistrationBody = "Tagare=Svensson+%26+S%F6ner+AB&Date=2026-12-12&Adr1=&Adr2=c%2Fo+B%E4ck&Postnr="
                                     "&Ort=Malm%F6&Orgnr=&Tel=%2B46+8+123&Fax=&Kontakt=%C5sa+%D6berg"
                                     "&Dealer=a%3Db+%805&Email=+kund%40exempel.se";

// The two lines that every send starts with, then each of `more`, joined by CRLF. An empty list is
// the state while a request runs; {u""} gives a trailing CRLF, which is what an empty reply body
// shows.
std::u16string statusLines(const std::string& host, std::initializer_list<std::u16string> more)
{
    std::u16string text =
        u"Kontaktar " + std::u16string(host.begin(), host.end()) + u"...\r\n" + u"Skickar kundregistrering...";
    for (const std::u16string& line : more)
        text += u"\r\n" + line;
    return text;
}

// The real program in a directory of its own, talking to a registration server of the test's own.
class Window : public testing::Test {
protected:
    void SetUp() override { dir_.write("MORKEL.INI", RegistrationFile); }

    // host_ is kept for statusLines. The new ProgramWindow is built before the old one is
    // released, so callers that start twice reset program_ in between.
    void start(const std::string& host)
    {
        host_ = host;
        program_ = std::make_unique<ProgramWindow>(besideThisProgram(WINDOW_UNDER_TEST),
                                                   std::wstring(host.begin(), host.end()), dir_.path());
    }

    ProgramWindow& program() { return *program_; }
    std::u16string status() { return program().text(txtResponseId); }
    std::u16string caption() { return program().text(Command1Id); }

    void send(std::u16string_view address)
    {
        program().setText(Text1Id, address);
        program().click();
    }

    // WM_CLOSE is sent and handled before the wait begins; passes only if the process ends with
    // exit code 0.
    bool closesOnRequest()
    {
        program().send(WM_CLOSE);
        return program().waitForExit(ColdMachineLimit) && program().exitCode() == 0;
    }

    CurrentTemporaryDirectory dir_;
    std::string host_;
    std::unique_ptr<ProgramWindow> program_;
};

TEST_F(Window, StartsCentredAndReady)
{
    // Port 1 has no listener; the test never sends, it only inspects the fresh window.
    start("127.0.0.1:1");
    wchar_t title[64] = L"";
    GetWindowTextW(program().window(), title, 64);
    EXPECT_STREQ(title, L"Kundregistrering");
    EXPECT_EQ(program().text(Text1Id), u"");
    EXPECT_EQ(status(), u"");
    EXPECT_EQ(caption(), u"Skicka!");
    EXPECT_EQ(program().focus(), program().control(Text1Id));

    RECT client{}, outer{};
    GetClientRect(program().window(), &client);
    EXPECT_EQ(client.right, 339); // 5085 x 3510 twips at 96 dpi
    EXPECT_EQ(client.bottom, 234);
    GetWindowRect(program().window(), &outer);
    // The window's centre is within one pixel of the screen's centre, which allows for halving odd
    // sizes.
    EXPECT_NEAR((outer.left + outer.right) / 2.0, GetSystemMetrics(SM_CXSCREEN) / 2.0, 1.0);
    EXPECT_NEAR((outer.top + outer.bottom) / 2.0, GetSystemMetrics(SM_CYSCREEN) / 2.0, 1.0);

    // Tab goes round the e-mail box, the status box and the button; Enter presses the button.
    const HWND window = program().window();
    EXPECT_EQ(GetNextDlgTabItem(window, program().control(Text1Id), FALSE), program().control(txtResponseId));
    EXPECT_EQ(GetNextDlgTabItem(window, program().control(txtResponseId), FALSE), program().control(Command1Id));
    EXPECT_EQ(GetNextDlgTabItem(window, program().control(Command1Id), FALSE), program().control(Text1Id));
    // The default button comes back as its id in the low word and DC_HASDEFID in the high word.
    EXPECT_EQ(SendMessageW(window, DM_GETDEFID, 0, 0), MAKELRESULT(Command1Id, DC_HASDEFID));
    EXPECT_TRUE(closesOnRequest());
}

TEST_F(Window, SendsTheRegistrationFromKernel32AndOkCloses)
{
    LoopbackServer server(LoopbackServer::answering(200, "text/plain; charset=windows-1252",
                                                    "Tack, nyckeln g\xE5r till dig.\r\nKundnummer:\r\n4711\r\n"));
    start(server.host());
    send(u" kund@exempel.se");
    // The reply is windows-1252, and its trailing CRLF gives the empty last line.
    EXPECT_EQ(status(), statusLines(host_, {u"Tack, nyckeln går till dig.", u"Kundnummer:", u"4711", u""}));
    EXPECT_EQ(caption(), u"Ok");
    // Read-only, scrolled to the newest line.
    EXPECT_NE(GetWindowLongW(program().control(txtResponseId), GWL_STYLE) & ES_READONLY, 0);
    // A first visible line above 0 means the box scrolled down to the end.
    EXPECT_GT(SendMessageW(program().control(txtResponseId), EM_GETFIRSTVISIBLELINE, 0, 0), 0);

    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests().front();
    EXPECT_TRUE(request.starts_with("POST /Morkel.asp HTTP/1.0\r\n")) << request;
    // Each header must appear as a whole line between CRLFs. Content-Length must equal the
    // expected body's size.
    for (const std::string& header : {std::string("User-Agent: Kundregistrering/1.00"), "Host: " + host_,
                                      std::string("Content-Type: application/x-www-form-urlencoded"),
                                      "Content-Length: " + std::to_string(RegistrationBody.size())})
        EXPECT_NE(request.find("\r\n" + header + "\r\n"), std::string::npos) << header << " in\n" << request;
    EXPECT_EQ(LoopbackServer::bodyOf(request), RegistrationBody);

    program().click();
    EXPECT_TRUE(program().waitForExit(ColdMachineLimit));
    // Still one connection, so the Ok click closed the program without sending again.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(Window, EnterInTheEmailBoxSends)
{
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", ""));
    start(server.host());
    program().setText(Text1Id, u"kund@exempel.se");
    // Enter is posted rather than sent, so the caption is polled until the send has finished.
    PostMessageW(program().control(Text1Id), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(eventually([&] { return caption() == u"Ok"; }, ColdMachineLimit));
    EXPECT_EQ(status(), statusLines(host_, {u""}));
}

TEST_F(Window, EmptyAddressAsksForOneAndSendsNothing)
{
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", "Tack"));
    start(server.host());
    // The click is posted because the message box is modal: a sent click would not return until
    // the box closed.
    program().clickLater();
    const HWND box = program().waitForMessageBox(ColdMachineLimit);
    ASSERT_NE(box, nullptr);
    wchar_t title[64] = L"", text[128] = L"";
    GetWindowTextW(box, title, 64);
    // The text control in a standard message box has id 0xFFFF.
    GetDlgItemTextW(box, 0xFFFF, text, 128);
    EXPECT_STREQ(title, L"Kundregistrering");
    EXPECT_STREQ(text, L"Du måste ange en giltig e-postadress.");
    EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
    // OK is the only button.
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(eventually([&] { return !IsWindow(box); }, ColdMachineLimit));
    EXPECT_TRUE(eventually([&] { return program().focus() == program().control(Text1Id); }, ColdMachineLimit));
    EXPECT_EQ(status(), u"");
    EXPECT_EQ(caption(), u"Skicka!");
    // No connection was made at all.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Window, FailureKeepsSendAndTheNextClickStartsAfresh)
{
    int answered = 0;
    // The first connection gets a 500 and every later one a 200, counted in `answered`.
    LoopbackServer server([&answered](Connection& c) {
        LoopbackServer::answering(answered++ == 0 ? 500 : 200, "text/plain", "svar")(c);
    });
    start(server.host());
    send(u"kund@exempel.se");
    EXPECT_EQ(status(), statusLines(host_, {Failed}));
    EXPECT_EQ(caption(), u"Skicka!");

    // The second click does not append: the status starts over with the two opening lines.
    program().click();
    EXPECT_EQ(status(), statusLines(host_, {u"svar"}));
    EXPECT_EQ(caption(), u"Ok");
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(Window, UnreachableServerEndsInTheFailureLine)
{
    start(LoopbackServer::unusedHost());
    // A lone space is not treated as empty; it goes on to a send, and that send fails because
    // nothing listens.
    send(u" ");
    EXPECT_EQ(status(), statusLines(host_, {Failed}));
    EXPECT_EQ(caption(), u"Skicka!");
    EXPECT_TRUE(closesOnRequest());
}

// Another program (automation, an assistive technology) may put a text into the status box. A send's first
// line replaces whatever the box holds, and each line after it goes after whatever the box holds then.
TEST_F(Window, SendsLinesReplaceAndFollowWhatTheStatusBoxHolds)
{
    const std::u16string putBefore = u"Text från ett annat program";
    const std::u16string putMeanwhile = u"Ändrad under tiden\r\nav ett annat program";
    std::atomic<bool> answerNow{false};
    // Reads the request, then polls answerNow every 10 ms, at most for ColdMachineLimit, before
    // answering 503.
    const LoopbackServer::Handler failsWhenTold = [&answerNow](Connection& c) {
        c.readRequest();
        for (auto waited = 0ms; !answerNow && waited < ColdMachineLimit; waited += 10ms)
            c.pause(10ms);
        c.send("HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
    };
    enum When { BeforeTheClick, WhileTheRequestRuns };
    const struct {
        const char* what;
        std::optional<LoopbackServer::Handler> server; // none: nothing listens
        bool slow;                                     // the server fails only when told
        When put;
        std::u16string last;
    } cases[] = {
        {"a reply", LoopbackServer::answering(200, "text/plain", "svar"), false, BeforeTheClick, u"svar"},
        {"a refused connection", std::nullopt, false, BeforeTheClick, Failed},
        {"a slow server that fails", failsWhenTold, true, BeforeTheClick, Failed},
        {"a slow server that fails, text put in meanwhile", failsWhenTold, true, WhileTheRequestRuns, Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case shares the same handler and flag, so the flag is cleared before each case's
        // server starts.
        answerNow = false;
        std::optional<LoopbackServer> server;
        if (c.server)
            server.emplace(*c.server);
        start(server ? server->host() : LoopbackServer::unusedHost());
        // Text put in before the click; the send's first line must replace it.
        program().setText(txtResponseId, putBefore);
        program().setText(Text1Id, u"kund@exempel.se");
        program().clickLater();
        std::u16string expected = statusLines(host_, {c.last});
        if (c.slow) {
            // Waits until the request has reached the server, so the status is checked while the
            // send is still running.
            ASSERT_TRUE(server->waitForConnections(1, ColdMachineLimit));
            EXPECT_EQ(status(), statusLines(host_, {}));
            if (c.put == WhileTheRequestRuns) {
                program().setText(txtResponseId, putMeanwhile);
                // The opening lines were overwritten, so only the other program's text and the
                // last line are expected.
                expected = putMeanwhile + u"\r\n" + c.last;
            }
            answerNow = true;
        }
        // The last line comes when the send is over.
        eventually([&] { return status().find(c.last) != std::u16string::npos; }, ColdMachineLimit);
        EXPECT_EQ(status(), expected);
        EXPECT_EQ(caption(), c.last == Failed ? u"Skicka!" : u"Ok");
        // Ends this case's program before this iteration's server goes out of scope and before the
        // next case starts.
        program_.reset();
    }
}

// A reply of one long line is shown whole, in lines the status box can lay out without freezing the window.
TEST_F(Window, ShowsAReplyWithoutLineBreaksWithoutFreezing)
{
    // 200000 characters and no line break at all.
    const std::string reply(200000, 'x');
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", reply));
    start(server.host());
    program().setText(Text1Id, u"kund@exempel.se");
    // The synchronous click must return within ColdMachineLimit, so the window did not hang.
    ASSERT_TRUE(program().click());
    // Line breaks are left out here, and removed from the shown text below, because the box may
    // break the reply wherever it likes.
    const std::u16string whole = u"Kontaktar " + std::u16string(host_.begin(), host_.end()) +
                                 u"...Skickar kundregistrering..." + std::u16string(reply.size(), u'x');
    // The box takes a long text in pieces, while the window goes on answering.
    EXPECT_TRUE(eventually(
        [&] {
            std::u16string shown = status();
            std::erase(shown, u'\r');
            std::erase(shown, u'\n');
            return shown == whole;
        },
        ColdMachineLimit))
        << "the status box holds " << status().size() << " characters";
    EXPECT_EQ(caption(), u"Ok");
}

TEST_F(Window, KeepsAnsweringButRefusesToCloseOrSendAgainWhileARequestRuns)
{
    // The reply comes after 3 s, which leaves room for the checks below while the request is still
    // open.
    LoopbackServer server(LoopbackServer::answeringAfter(3s, "klart"));
    start(server.host());
    program().setText(Text1Id, u"kund@exempel.se");
    program().clickLater();
    ASSERT_TRUE(server.waitForConnections(1, ColdMachineLimit));

    // Within 2 s, so well before the 3 s reply arrives.
    EXPECT_TRUE(program().answersWithin(2s));
    program().send(WM_CLOSE);
    program().send(WM_SYSCOMMAND, SC_CLOSE); // the close box, Alt+F4 and the system menu
    program().click();
    // The window survives WM_CLOSE, SC_CLOSE and a click, and the status shows that nothing more
    // was done.
    EXPECT_TRUE(program().isOpen());
    EXPECT_EQ(status(), statusLines(host_, {}));

    EXPECT_TRUE(eventually([&] { return caption() == u"Ok"; }, ColdMachineLimit));
    EXPECT_EQ(status(), statusLines(host_, {u"klart"}));
    // The click during the request opened no second connection.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(closesOnRequest());
}

} // namespace
