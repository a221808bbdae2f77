#pragma once

#include <windows.h>

#include <chrono>

// Hands a message to its window, with a dialog's keyboard handling (Tab, Shift+Tab, Enter) for the top-level
// window it belongs to.
void dispatch(MSG& message);

// The program's message loop: runs until WM_QUIT and returns its exit code.
int runMessageLoop();

// A nested message loop that runs until `event` is signalled, the deadline passes or the program is asked to
// end (the WM_QUIT is posted again for the outer loop).
enum class WaitEnd { Signalled, Deadline, Quit };
WaitEnd dispatchUntil(HANDLE event, std::chrono::steady_clock::time_point deadline);
