#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

// The program in a process of its own, driven from outside as a person would: its window found by class and
// process, text put into a box, the send button pressed, the status read back. Every wait is bounded; the
// process is ended when this object goes, if it is still running.
class ProgramWindow {
public:
    ProgramWindow(const std::filesystem::path& program, std::wstring_view arguments,
                  const std::filesystem::path& directory);
    // The program in a process started otherwise; takes the handle over.
    explicit ProgramWindow(HANDLE process);
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    HWND window() const { return window_; }
    HWND control(int id) const { return GetDlgItem(window_, id); }
    std::u16string text(int id) const;
    void setText(int id, std::u16string_view text) const;

    // Presses the send button and returns once the click has been handled, a whole send included; false if
    // that took longer than ColdMachineLimit.
    bool click() const;
    // Presses it and returns at once.
    void clickLater() const;
    // Sends `message` to the window and returns once it has been handled.
    void send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Whether the window handles a message within `limit`.
    bool answersWithin(std::chrono::milliseconds limit) const;
    // The control that has the keyboard focus in the program.
    HWND focus() const;

    // A message box of the program's, once one is shown; nullptr if none comes within `limit`.
    HWND waitForMessageBox(std::chrono::milliseconds limit) const;
    // Whether the process ends within `limit`.
    bool waitForExit(std::chrono::milliseconds limit) const;
    DWORD exitCode() const;
    bool isOpen() const { return IsWindow(window_) != FALSE; }

private:
    HWND findWindow(std::wstring_view className) const;

    void waitForWindow();

    HANDLE process_ = nullptr;
    HWND window_ = nullptr;
};

// How long a test waits for what must come: long enough for a new Wine prefix on a loaded two-core machine,
// and reached only when something is wrong.
inline constexpr std::chrono::milliseconds ColdMachineLimit = std::chrono::minutes(3);

// A file in the folder of the running test program, named relative to it.
std::filesystem::path besideThisProgram(const std::filesystem::path& relative);

// Waits up to `limit` for `condition` to hold, looking every few milliseconds.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        Sleep(10);
    }
    return true;
}
