// For the start-up figures, for information: a bare Win32 window with the client area of the program's window,
// painted and reported as the program's is.
#include "bench/win32/ReportShown.h"

#include "registration/ControlTable.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"BareWindow";
    RegisterClassW(&windowClass);

    const UINT dpi = GetDpiForSystem();
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT outer{0, 0, MulDiv(controls::ClientArea.width, int(dpi), 1440),
               MulDiv(controls::ClientArea.height, int(dpi), 1440)};
    AdjustWindowRectExForDpi(&outer, style, FALSE, 0, dpi);
    const HWND window =
        CreateWindowExW(0, L"BareWindow", L"Kundregistrering", style, CW_USEDEFAULT, CW_USEDEFAULT,
                        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWDEFAULT);
    return reportShownAndWait(window);
}
