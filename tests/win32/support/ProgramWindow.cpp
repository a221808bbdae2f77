/*
 * Starts the program with a given working directory and finds its window: the first visible
 * top-level window of class FRMMAIN_CLASS owned by that process. Controls are reached by id under
 * that window and driven with window messages. Blocking sends use SendMessageTimeoutW with
 * ColdMachineLimit, while posted messages return at once. The process handle is held for the
 * object's lifetime, and the destructor ends the process if it is still running.
 */
#include "tests/win32/support/ProgramWindow.h"

#include "win32/ControlIds.h"

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// 3 minutes is 180000 ms, which fits a UINT.
const UINT SendLimitMs = UINT(ColdMachineLimit.count());

struct Search {
    DWORD processId;
    std::wstring_view className;
    HWND found = nullptr;
};

// Returns TRUE to go on enumerating and FALSE to stop at the first match. Class names are read
// into a 64-character buffer and compared exactly, and hidden windows are skipped.
BOOL CALLBACK matchWindow(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[64] = L"";
    GetClassNameW(window, className, 64);
    if (processId != search.processId || search.className != className || !IsWindowVisible(window))
        return TRUE;
    search.found = window;
    return FALSE;
}

} // namespace

std::filesystem::path besideThisProgram(const std::filesystem::path& relative)
{
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // lexically_normal folds parts like ".." in `relative` into the path.
    return (std::filesystem::path(self).parent_path() / relative).lexically_normal();
}

ProgramWindow::ProgramWindow(const std::filesystem::path& program, std::wstring_view arguments,
                             const std::filesystem::path& directory)
{
    // The program path is quoted so that spaces in it survive into argv[0]; the arguments follow
    // after one space.
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + std::wstring(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                        &startup, &started))
        throw std::runtime_error("cannot start " + program.string());
    // Only the process handle is needed.
    CloseHandle(started.hThread);
    process_ = started.hProcess;
    // If this throws, the destructor does not run, so waitForWindow ends the process and closes
    // the handle itself.
    waitForWindow();
}

ProgramWindow::ProgramWindow(HANDLE process) : process_(process) { waitForWindow(); }

void ProgramWindow::waitForWindow()
{
    // The result is ignored; the poll below is what decides.
    WaitForInputIdle(process_, DWORD(ColdMachineLimit.count()));
    eventually([this] { return (window_ = findWindow(FRMMAIN_CLASS)) != nullptr; }, ColdMachineLimit);
    if (window_ == nullptr) {
        TerminateProcess(process_, 1);
        CloseHandle(process_);
        throw std::runtime_error("the program showed no window");
    }
}

ProgramWindow::~ProgramWindow()
{
    // A zero wait only checks whether the process has already ended.
    if (!waitForExit(0ms)) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

HWND ProgramWindow::findWindow(std::wstring_view className) const
{
    Search search{GetProcessId(process_), className};
    EnumWindows(&matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::u16string ProgramWindow::text(int id) const
{
    const HWND box = control(id);
    // One more than the length, for the terminator. WM_GETTEXT returns the count copied without
    // the terminator, and resize trims to that count.
    std::wstring text(std::size_t(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(std::size_t(SendMessageW(box, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    // Copied one unit at a time; wchar_t and char16_t are both 16 bits on Windows.
    return std::u16string(text.begin(), text.end());
}

void ProgramWindow::setText(int id, std::u16string_view text) const
{
    const std::wstring wide(text.begin(), text.end());
    SendMessageW(control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

bool ProgramWindow::click() const
{
    DWORD_PTR result = 0;
    // False if the click was not handled within the limit or the send failed.
    return SendMessageTimeoutW(control(Command1Id), BM_CLICK, 0, 0, SMTO_NORMAL, SendLimitMs, &result) != 0;
}

void ProgramWindow::clickLater() const { PostMessageW(control(Command1Id), BM_CLICK, 0, 0); }

void ProgramWindow::send(UINT message, WPARAM wParam, LPARAM lParam) const
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window_, message, wParam, lParam, SMTO_NORMAL, SendLimitMs, &result);
}

bool ProgramWindow::answersWithin(std::chrono::milliseconds limit) const
{
    DWORD_PTR result = 0;
    // WM_NULL does nothing, so a reply only shows that the window's thread is taking messages.
    return SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, UINT(limit.count()), &result) != 0;
}

HWND ProgramWindow::focus() const
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // The focus of the thread that owns the window, or nullptr if that cannot be read.
    return GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info) ? info.hwndFocus : nullptr;
}

HWND ProgramWindow::waitForMessageBox(std::chrono::milliseconds limit) const
{
    HWND box = nullptr;
    // "#32770" is the dialog class that message boxes use; box stays nullptr if none appears in
    // time.
    eventually([&] { return (box = findWindow(L"#32770")) != nullptr; }, limit);
    return box;
}

bool ProgramWindow::waitForExit(std::chrono::milliseconds limit) const
{
    return WaitForSingleObject(process_, DWORD(limit.count())) == WAIT_OBJECT_0;
}

DWORD ProgramWindow::exitCode() const
{
    // STILL_ACTIVE while the process runs, and also if the query fails.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
}
