#include "support/ProgramWindow.h"
#include "support/TemporaryDirectory.h"
#include "win32/ControlIds.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

const std::u16string Failed = u"Kundregistreringen misslyckades. Läs registreringsinformation.";

std::u16string statusLines(const std::string& host, std::initializer_list<std::u16string> more)
{
    std::u16string text = u"Kontaktar " + std::u16string(host.begin(), host.end()) + u"...\r\n" +
                          u"Skickar kundregistrering...";
    for (const std::u16string& line : more)
        text += u"\r\n" + line;
    return text;
}

// The real program in a directory of its own, talking to a registration server of the test's own.
class Window : public testing::Test {
protected:
    void start(const std::string& host)
    {
        program_ = std::make_unique<ProgramWindow>(besideThisProgram(WINDOW_UNDER_TEST),
                                                   std::wstring(host.begin(), host.end()), dir_.path());
    }

    ProgramWindow& program() { return *program_; }

    CurrentTemporaryDirectory dir_;
    std::unique_ptr<ProgramWindow> program_;
};

TEST_F(Window, StartsCentredAndReady)
{
    start("127.0.0.1:1");
    wchar_t title[64] = L"";
    GetWindowTextW(program().window(), title, 64);
    EXPECT_STREQ(title, L"Kundregistrering");
    EXPECT_EQ(program().text(Text1Id), u"");
    EXPECT_EQ(program().text(txtResponseId), u"");
    EXPECT_EQ(program().text(Command1Id), u"Skicka!");
    EXPECT_EQ(program().focus(), program().control(Text1Id));

    RECT outer{};
    GetWindowRect(program().window(), &outer);
    EXPECT_NEAR((outer.left + outer.right) / 2.0, GetSystemMetrics(SM_CXSCREEN) / 2.0, 1.0);
    EXPECT_NEAR((outer.top + outer.bottom) / 2.0, GetSystemMetrics(SM_CYSCREEN) / 2.0, 1.0);
}

TEST_F(Window, EmptyAddressAsksForOneAndSendsNothing)
{
    start("127.0.0.1:1");
    program().clickLater();
    const HWND box = program().waitForMessageBox(10s);
    ASSERT_NE(box, nullptr);
    wchar_t title[64] = L"", text[128] = L"";
    GetWindowTextW(box, title, 64);
    GetDlgItemTextW(box, 0xFFFF, text, 128);
    EXPECT_STREQ(title, L"Kundregistrering");
    EXPECT_STREQ(text, L"Du måste ange en giltig e-postadress.");
    EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(eventually([&] { return !IsWindow(box); }, 10s));
    EXPECT_TRUE(eventually([&] { return program().focus() == program().control(Text1Id); }, 10s));
    EXPECT_EQ(program().text(txtResponseId), u"");
}

TEST_F(Window, UnreachableServerEndsInTheFailureLine)
{
    start("127.0.0.1:1");
    program().setText(Text1Id, u" ");
    program().click();
    EXPECT_EQ(program().text(txtResponseId), statusLines("127.0.0.1:1", {Failed}));
    EXPECT_EQ(program().text(Command1Id), u"Skicka!");
    program().send(WM_CLOSE);
    EXPECT_TRUE(program().waitForExit(10s));
}

} // namespace
