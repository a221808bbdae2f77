#pragma once

#include <windows.h>

// A window left out of drawing while its content changes, so that it shows what it showed until it is drawn
// again, and stays the same window throughout (for whatever holds its handle: automation, an assistive
// technology).
//
// Without WS_VISIBLE Windows neither draws the window nor, as it does for a shown edit control, redraws and
// scrolls it for each change, and what it showed stays on the screen. This is what WM_SETREDRAW does to a
// window, but the edit control of common controls 6 under Wine takes that message for itself and stays visible,
// so that each piece put into it then costs about twice as much.
class OutOfDrawing {
public:
    bool left() const { return left_; }
    void leave(HWND window);
    void drawAgain(HWND window);

private:
    bool left_ = false;
};
