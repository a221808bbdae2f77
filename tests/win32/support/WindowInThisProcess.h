#pragma once

#include "win32/ControlIds.h"
#include "win32/frmMain.h"

#include <windows.h>

#include <optional>

// The program's window made in the test's own process and never shown. When it goes, the WM_QUIT its closing
// posts is taken off the queue again, so that no later message loop of the test ends on it.
class WindowInThisProcess {
public:
    WindowInThisProcess()
        : window_((form_.emplace(u"127.0.0.1:1", "http://127.0.0.1:1/Morkel.asp"), FindWindowW(FRMMAIN_CLASS, nullptr)))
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

    HWND window() const { return window_; }
    HWND control(int id) const { return GetDlgItem(window_, id); }

private:
    std::optional<frmMain> form_;
    HWND window_;
};
