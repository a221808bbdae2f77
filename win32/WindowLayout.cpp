/*
 * Turns the window's design, given in twips, into pixel rectangles for one DPI and picks the font
 * for them. layoutFor() places each control, takes the system's message font for that DPI, then
 * makes it smaller a pixel at a time until every text from placedTexts() fits the room
 * roomForText() leaves inside its control, as DrawTextW measures it on the screen's device
 * context. If no height fits, the font keeps the smallest height tried, the first one above half.
 */
#include "win32/WindowLayout.h"

#include "registration/UserTexts.h"
#include "win32/WideText.h"

#include <cstdlib>
#include <memory>

namespace {

using controls::toPixels;

// A control's rectangle in the window's client area; `container` is the group box it is placed in.
RECT pixelRect(const controls::Twips& where, int dpi, const controls::Twips& container = {})
{
    // The group box's offset is added in twips, before converting; the width is converted on its
    // own, so controls of equal width stay equal wherever they are placed.
    const int left = toPixels(container.left + where.left, dpi);
    const int top = toPixels(container.top + where.top, dpi);
    return {left, top, left + toPixels(where.width, dpi), top + toPixels(where.height, dpi)};
}

// MulDiv rounds: 16 px at 96 dpi become 24 px at 144 dpi.
int scaled(int pixelsAt96, int dpi) { return MulDiv(pixelsAt96, dpi, 96); }

// The screen's device context, released when the scope ends.
struct ScreenDc {
    ScreenDc() : dc(GetDC(nullptr)) {}
    ~ScreenDc() { ReleaseDC(nullptr, dc); }
    HDC dc;
};

SIZE neededForText(HDC dc, const PlacedText& placed, const RECT& room)
{
    const std::wstring text = toWide(placed.text);
    // The width starts at the room's, so DT_WORDBREAK wraps there; DT_CALCRECT then sets the
    // height the text needs and, for a single line, its width.
    RECT needed{0, 0, room.right - room.left, 0};
    const UINT wrap = placed.kind == PlacedText::WrappedLabel ? DT_WORDBREAK : DT_SINGLELINE;
    DrawTextW(dc, text.c_str(), int(text.size()), &needed, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | wrap);
    return {needed.right, needed.bottom};
}

bool everyTextFits(const WindowLayout& layout)
{
    const ScreenDc screen;
    const std::unique_ptr<std::remove_pointer_t<HFONT>, decltype(&DeleteObject)> font(CreateFontIndirectW(&layout.font),
                                                                                      &DeleteObject);
    // The previous font is selected back before returning, so the font is no longer in the DC when
    // it is deleted.
    const HGDIOBJ previous = SelectObject(screen.dc, font.get());
    bool fits = true;
    for (const PlacedText& placed : placedTexts(layout)) {
        const SIZE room = roomForText(placed.kind, placed.rect, layout.dpi);
        const SIZE needed = neededForText(screen.dc, placed, RECT{0, 0, room.cx, room.cy});
        fits = fits && needed.cx <= room.cx && needed.cy <= room.cy;
    }
    SelectObject(screen.dc, previous);
    return fits;
}

} // namespace

LOGFONTW messageFont(int dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // The stock font is sized for 96 dpi and is scaled here: a height of -11 becomes -22 at 192
    // dpi.
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, UINT(dpi))) {
        LOGFONTW fallback{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof fallback, &fallback);
        fallback.lfHeight = MulDiv(fallback.lfHeight, dpi, 96);
        return fallback;
    }
    return metrics.lfMessageFont;
}

SIZE roomForText(PlacedText::Kind kind, const RECT& rect, int dpi)
{
    const SIZE whole{rect.right - rect.left, rect.bottom - rect.top};
    switch (kind) {
    case PlacedText::WrappedLabel:
    case PlacedText::Label:
        return whole;
    case PlacedText::GroupCaption: // the caption starts a little in from the frame's corner
        return {whole.cx - scaled(16, dpi), whole.cy};
    case PlacedText::Button: // the button's edges and the focus rectangle
        return {whole.cx - scaled(10, dpi), whole.cy - scaled(6, dpi)};
    case PlacedText::EditLine: // the sunken border, and a pixel of margin above and below the line
        // With an edge of 2 px at 96 dpi, an edit 200 px wide leaves 200 - 4 - 4 = 192 px for its
        // line.
        return {whole.cx - 2 * GetSystemMetricsForDpi(SM_CXEDGE, UINT(dpi)) - scaled(4, dpi),
                whole.cy - 2 * GetSystemMetricsForDpi(SM_CYEDGE, UINT(dpi)) - scaled(2, dpi)};
    }
    // Reached only for a kind the switch does not name.
    return whole;
}

std::vector<PlacedText> placedTexts(const WindowLayout& layout)
{
    // The button appears twice because it shows either caption, and both must fit. The e-mail
    // field is measured with a sample entry, the status field with the sending text.
    return {
        {PlacedText::WrappedLabel, texts::Explanation, layout.Label1},
        {PlacedText::Label, texts::EmailLabel, layout.Label2},
        {PlacedText::GroupCaption, texts::EmailFrame, layout.Frame1},
        {PlacedText::GroupCaption, texts::StatusFrame, layout.Frame2},
        {PlacedText::Button, texts::SendCaption, layout.Command1},
        {PlacedText::Button, texts::DoneCaption, layout.Command1},
        {PlacedText::EditLine, u"kund@exempel.se", layout.Text1},
        {PlacedText::EditLine, texts::Sending, layout.txtResponse},
    };
}

WindowLayout layoutFor(int dpi)
{
    WindowLayout layout;
    layout.dpi = dpi;
    layout.client = {toPixels(controls::ClientArea.width, dpi), toPixels(controls::ClientArea.height, dpi)};
    layout.Frame1 = pixelRect(controls::Frame1, dpi);
    layout.Label1 = pixelRect(controls::Label1, dpi, controls::Frame1);
    layout.Label2 = pixelRect(controls::Label2, dpi, controls::Frame1);
    layout.Text1 = pixelRect(controls::Text1, dpi, controls::Frame1);
    layout.Frame2 = pixelRect(controls::Frame2, dpi);
    layout.txtResponse = pixelRect(controls::txtResponse, dpi);
    layout.Command1 = pixelRect(controls::Command1, dpi);

    layout.font = messageFont(dpi);
    // A negative height measures the characters, a positive one the cell; the sign is kept so only
    // the size changes.
    const LONG sign = layout.font.lfHeight > 0 ? 1 : -1;
    // A height of 0 asks for the default size, so the search then starts from 11 px at 96 dpi,
    // scaled.
    const int designed = layout.font.lfHeight != 0 ? std::abs(int(layout.font.lfHeight)) : scaled(11, dpi);
    // Smaller by a pixel at a time, to half the size at most.
    for (int height = designed; height > designed / 2; --height) {
        layout.font.lfHeight = sign * height;
        if (everyTextFits(layout))
            break;
    }
    return layout;
}
