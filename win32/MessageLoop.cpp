/*
 * Runs the thread's messages through dispatch, either in the program's loop or in a nested wait
 * that ends on an event, a deadline or WM_QUIT.
 */
#include "win32/MessageLoop.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

DWORD millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Rounding up keeps a wait from waking just short of the deadline, and the result is capped at
    // one day. A deadline already passed gives 0.
    return DWORD(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

bool signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

} // namespace

void dispatch(MSG& message)
{
    const HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && IsDialogMessageW(root, &message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int runMessageLoop()
{
    MSG message{};
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0)
        dispatch(message);
    // GetMessageW returns -1 when it fails, and that gives exit code 1.
    return got == 0 ? int(message.wParam) : 1;
}

WaitEnd dispatchUntil(HANDLE event, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(1, &event, millisecondsUntil(deadline), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0)
            return WaitEnd::Signalled;
        if (woken != WAIT_OBJECT_0 + 1)
            continue;
        MSG message{};
        while (Clock::now() < deadline && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(int(message.wParam));
                return WaitEnd::Quit;
            }
            dispatch(message);
            // The event is checked after each message, since handling that message may be what
            // signalled it.
            if (signalled(event))
                return WaitEnd::Signalled;
        }
    }
    return signalled(event) ? WaitEnd::Signalled : WaitEnd::Deadline;
}
