/*
 * Flips WS_VISIBLE in the style directly, without ShowWindow, and redraws the client area and
 * frame when the window is drawn again.
 */
#include "win32/OutOfDrawing.h"

void OutOfDrawing::leave(HWND window)
{
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~LONG_PTR(WS_VISIBLE));
    left_ = true;
}

void OutOfDrawing::drawAgain(HWND window)
{
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_VISIBLE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    left_ = false;
}
