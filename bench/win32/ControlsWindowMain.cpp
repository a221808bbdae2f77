// The floor of the start-up figures: a bare window with the program's controls, as Windows makes them, in the
// program's layout and font, and nothing of the program's own. Built twice: with the program's manifest
// (themed controls, common controls 6: the floor) and, for information, with one that leaves common controls 6
// out (unthemed controls).
#include "bench/win32/ReportShown.h"

#include "registration/UserTexts.h"
#include "win32/WindowLayout.h"

#include <string>

namespace {

// Creates one child control at the rectangle's position and size, copying the UTF-16 text code
// unit by code unit into a wstring (wchar_t is 16 bits on Windows), and gives it the shared font.
void addControl(HWND window, const wchar_t* kind, std::u16string_view text, DWORD style, const RECT& where, HFONT font,
                DWORD exStyle = 0)
{
    const std::wstring wide(text.begin(), text.end());
    const HWND control =
        CreateWindowExW(exStyle, kind, wide.c_str(), WS_CHILD | style, where.left, where.top, where.right - where.left,
                        where.bottom - where.top, window, nullptr, GetModuleHandleW(nullptr), nullptr);
    // FALSE asks for no redraw; the parent is not shown yet.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // COLOR_BTNFACE + 1 in place of a brush is the Win32 convention for painting the background in
    // a system colour.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"ControlsWindow";
    RegisterClassW(&windowClass);

    // The client size, every control rectangle and the font all come from this layout for the
    // system DPI.
    const WindowLayout layout = layoutFor(int(GetDpiForSystem()));
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT outer{0, 0, layout.client.cx, layout.client.cy};
    // Grows the client rectangle to the outer window size for this style, extended style and DPI,
    // so the client area matches the layout exactly.
    AdjustWindowRectExForDpi(&outer, style, FALSE, WS_EX_CONTROLPARENT, UINT(layout.dpi));
    const HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, L"ControlsWindow", L"Kundregistrering", style,
                                        CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                                        outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    // One font, made from the layout's LOGFONT, shared by every control.
    const HFONT font = CreateFontIndirectW(&layout.font);
    addControl(window, L"STATIC", texts::Explanation, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, layout.Label1, font);
    addControl(window, L"STATIC", texts::EmailLabel, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, layout.Label2, font);
    addControl(window, L"EDIT", u"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, layout.Text1, font, WS_EX_CLIENTEDGE);
    // This static has no WS_VISIBLE, so it starts hidden; the group box created later on the same
    // rectangle draws the visible frame.
    addControl(window, L"STATIC", texts::StatusFrame, SS_LEFT | SS_NOPREFIX, layout.Frame2, font);
    addControl(window, L"EDIT", u"", WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
               layout.txtResponse, font, WS_EX_CLIENTEDGE);
    addControl(window, L"BUTTON", texts::SendCaption, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, layout.Command1,
               font);
    // With WS_CLIPSIBLINGS, a group box painting its WM_PAINT leaves out overlapping sibling
    // controls, so it does not draw over them.
    addControl(window, L"BUTTON", texts::EmailFrame, WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX, layout.Frame1, font);
    addControl(window, L"BUTTON", texts::StatusFrame, WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX, layout.Frame2, font);
    // SW_SHOWDEFAULT takes the show state given by the process that started this one.
    ShowWindow(window, SW_SHOWDEFAULT);
    return reportShownAndWait(window);
}
