#include "win32/StatusBox.h"
#include "tests/support/core/CaseName.h"
#include "tests/support/core/FailureLine.h"
#include "tests/support/core/HardReplies.h"
#include "tests/win32/support/ProgramWindow.h"
#include "tests/win32/support/WindowInThisProcess.h"
#include "win32/ShownText.h"
#include "win32/WideText.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr wchar_t ClassName[] = L"StatusBoxTestWindow";

// A window of the test's own with a status box in it, never shown; it passes the box's turns on to the box.
class BoxWindow {
public:
    BoxWindow()
    {
        static const ATOM registered = registerClass();
        window_ = CreateWindowExW(0, MAKEINTATOM(registered), L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        box_.emplace(window_, 1);
        MoveWindow(box_->handle(), 10, 10, 360, 200, FALSE);
    }
    ~BoxWindow()
    {
        box_.reset();
        DestroyWindow(window_);
    }
    BoxWindow(const BoxWindow&) = delete;
    BoxWindow& operator=(const BoxWindow&) = delete;

    StatusBox& box() { return *box_; }

    // Whether the box shows `shown` whole: it holds it and is drawn.
    bool shows(const std::u16string& shown) const
    {
        const HWND box = box_->handle();
        return (GetWindowLongW(box, GWL_STYLE) & WS_VISIBLE) != 0 &&
               std::size_t(GetWindowTextLengthW(box)) == shown.size() && windowText(box) == shown;
    }

private:
    static ATOM registerClass()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = ClassName;
        return RegisterClassW(&windowClass);
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<BoxWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == StatusBox::TurnMessage && self != nullptr && self->box_) {
            self->box_->onTurn();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    std::optional<StatusBox> box_;
};

class StatusBoxShows : public testing::TestWithParam<HardReply> {};

// Each hard reply, after the send's two lines, ends up in the box whole, also where it goes in pieces over turns
// of the message loop (a piece never ends inside a surrogate pair or a CR LF, or the box would hold other
// text), and the program gets back exactly what it wrote; a line added after it follows it.
TEST_P(StatusBoxShows, EveryCharacterOfAHardReply)
{
    BoxWindow window;
    window.box().setText(u"Kontaktar 127.0.0.1:1..."); // replaced below, not added to
    const std::u16string lines = u"Kontaktar 127.0.0.1:1...\r\nSkickar kundregistrering...\r\n" + GetParam().text;
    const std::u16string shown = shownText(lines);
    window.box().setText(lines);
    EXPECT_TRUE(handleMessagesUntil([&] { return window.shows(shown); }, ColdMachineLimit));
    EXPECT_TRUE(window.box().text() == lines);

    const std::u16string more = lines + u"\r\n" + std::u16string(FailureLine);
    const std::u16string shownMore = shownText(more);
    window.box().setText(more);
    EXPECT_TRUE(handleMessagesUntil([&] { return window.shows(shownMore); }, ColdMachineLimit));
    EXPECT_TRUE(window.box().text() == more);
}

INSTANTIATE_TEST_SUITE_P(HardReplies, StatusBoxShows, testing::ValuesIn(hardReplies()),
                         [](const auto& param) { return caseName(param.param.what); });

} // namespace
