#pragma once

#include "win32/ControlIds.h"
#include "win32/frmMain.h"

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

// The program's window made in the test's own process and never shown. When it goes, the WM_QUIT its closing
// posts is taken off the queue again, so that no later message loop of the test ends on it.
class WindowInThisProcess {
public:
    explicit WindowInThisProcess(const std::string& host = "127.0.0.1:1")
        : window_((form_.emplace(std::u16string(host.begin(), host.end()), "http://" + host + "/Morkel.asp"),
                   FindWindowW(FRMMAIN_CLASS, nullptr)))
    {
    }
    ~WindowInThisProcess()
    {
        form_.reset();
        MSG quit{};
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    WindowInThisProcess(const WindowInThisProcess&) = delete;
    WindowInThisProcess& operator=(const WindowInThisProcess&) = delete;

    frmMain& form() { return *form_; }
    HWND window() const { return window_; }
    HWND control(int id) const { return GetDlgItem(window_, id); }
    std::u16string text(int id) const
    {
        std::wstring text(std::size_t(GetWindowTextLengthW(control(id))) + 1, L'\0');
        text.resize(std::size_t(GetWindowTextW(control(id), text.data(), int(text.size()))));
        return std::u16string(text.begin(), text.end());
    }
    // Types the address and clicks the send button; returns once the click has been handled, which for a
    // send is once the exchange has ended.
    void send(const wchar_t* address)
    {
        SetWindowTextW(control(Text1Id), address);
        SendMessageW(window_, WM_COMMAND, MAKEWPARAM(Command1Id, BN_CLICKED), LPARAM(control(Command1Id)));
    }

private:
    std::optional<frmMain> form_;
    HWND window_;
};

// Handles the thread's messages one at a time, as the program's loop would, until `condition` holds, which is
// looked at after each; false when `limit` passes first.
template <typename Condition>
bool handleMessagesUntil(Condition condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        MSG message{};
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}
