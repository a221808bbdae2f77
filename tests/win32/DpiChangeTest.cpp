/*
 * Sends WM_DPICHANGED for 144 DPI and compares the window's client size, position, controls and
 * font with layoutFor(144).
 */
#include "tests/win32/support/WindowInThisProcess.h"
#include "win32/WindowLayout.h"

#include <gtest/gtest.h>

namespace {

RECT clientRectOf(HWND control)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    // Two points make up the RECT, so both corners go from screen coordinates to the parent's
    // client coordinates.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// Moved to a monitor of another resolution, the window lays itself out anew from the control table, with the
// font for that resolution, where Windows suggests.
TEST(DpiChange, LaysTheWindowOutAnewForTheNewResolution)
{
    const WindowInThisProcess form;
    const HWND window = form.window();
    ASSERT_NE(window, nullptr);
    const WindowLayout wanted = layoutFor(144);
    RECT suggested{100, 80, 700, 500};
    // wParam carries the new DPI for x and y; lParam points at the window rectangle Windows
    // suggests.
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

    RECT client{}, outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    EXPECT_EQ(client.right, wanted.client.cx);
    EXPECT_EQ(client.bottom, wanted.client.cy);
    // Only the suggested top-left corner is checked; the size comes from the layout.
    EXPECT_EQ(outer.left, suggested.left);
    EXPECT_EQ(outer.top, suggested.top);
    EXPECT_TRUE(clientRectOf(GetDlgItem(window, Text1Id)) == wanted.Text1);
    EXPECT_TRUE(clientRectOf(GetDlgItem(window, Command1Id)) == wanted.Command1);

    LOGFONTW font{};
    // WM_GETFONT gives the label's font handle, and its LOGFONT gives the height to compare.
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(window, Label2Id), WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_EQ(font.lfHeight, wanted.font.lfHeight);
}

} // namespace
