/*
 * Repaints the window and all its children at once, then opens the event named by argv[1] and sets
 * it, and then runs a message loop. It returns 2 when that argument or event is missing.
 */
#include "bench/win32/ReportShown.h"

#include <shellapi.h>

int reportShownAndWait(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count < 2)
        return 2;
    const HANDLE shown = OpenEventW(EVENT_MODIFY_STATE, FALSE, arguments[1]);
    LocalFree(arguments);
    if (shown == nullptr)
        return 2;
    SetEvent(shown);
    CloseHandle(shown);
    for (MSG message{}; GetMessageW(&message, nullptr, 0, 0) > 0;)
        DispatchMessageW(&message);
    return 0;
}
