#pragma once

#include "registration/ControlTable.h"

#include <windows.h>

#include <string_view>
#include <vector>

// The window at one resolution: the client area, every control's rectangle in client coordinates and the
// font. The font is the system's message font, made smaller only as far as every text needs to fit its
// control as designed.
struct WindowLayout {
    int dpi = 96;
    SIZE client{};
    RECT Text1{}, txtResponse{}, Frame1{}, Label1{}, Label2{}, Frame2{}, Command1{};
    LOGFONTW font{};
};

WindowLayout layoutFor(int dpi);

// A text shown in a control, and what the control needs around it.
struct PlacedText {
    enum Kind { WrappedLabel, Label, GroupCaption, Button, EditLine };
    Kind kind;
    std::u16string_view text;
    RECT rect;
};
// Every text the window shows, where it shows it (the e-mail box with a line of text in it).
std::vector<PlacedText> placedTexts(const WindowLayout& layout);

// The room a control of `kind` leaves for its text inside `rect` at `dpi`.
SIZE roomForText(PlacedText::Kind kind, const RECT& rect, int dpi);

// The system's message font at `dpi`.
LOGFONTW messageFont(int dpi);
