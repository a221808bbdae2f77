/*
 * Checks that layoutFor(dpi) places every control so its text fits in the layout's font, that this
 * font is no smaller than needed, that controls sit inside the client area and their groups, and
 * the exact sizes at 96 dpi. Measure selects a font into a screen device context and gives text
 * widths, line height and word-wrapped lines. textsThatDoNotFit asks roomForText for each placed
 * text's room, wraps wrapped labels and keeps other texts on one line, then checks the total
 * height and each line's width against that room.
 */
#include "win32/WindowLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures texts in a font on the screen, the way the window draws them.
class Measure {
public:
    // The initialisers run in the order the members are declared (dc_, font_, previous_), which
    // this order needs: previous_ selects font_ into dc_, so both must exist first.
    explicit Measure(const LOGFONTW& font)
        : dc_(GetDC(nullptr)), font_(CreateFontIndirectW(&font)), previous_(SelectObject(dc_, font_))
    {
        GetTextMetricsW(dc_, &metrics_);
    }
    ~Measure()
    {
        // The font is put back out of the device context before it is deleted, because GDI must
        // not delete a font that is still selected into one.
        SelectObject(dc_, previous_);
        DeleteObject(font_);
        ReleaseDC(nullptr, dc_);
    }

    int width(const std::wstring& text) const
    {
        SIZE size{};
        GetTextExtentPoint32W(dc_, text.c_str(), int(text.size()), &size);
        return size.cx;
    }
    int lineHeight() const { return metrics_.tmHeight; }

    // The lines a label of `width` breaks the text into, word by word.
    std::vector<std::wstring> wrap(const std::wstring& text, int room) const
    {
        std::vector<std::wstring> lines{L""};
        for (std::size_t start = 0; start < text.size();) {
            // find gives npos when no space follows, and min clamps it to the text's end, so the
            // last word runs to the end.
            const std::size_t end = std::min(text.find(L' ', start), text.size());
            const std::wstring word = text.substr(start, end - start);
            const std::wstring longer = lines.back().empty() ? word : lines.back() + L" " + word;
            // A line's first word is always taken, even when wider than the room, so an overlong
            // word stands alone on its line and the width check in textsThatDoNotFit reports it.
            if (lines.back().empty() || width(longer) <= room)
                lines.back() = longer;
            else
                lines.push_back(word);
            // Skips the space; after the last word end + 1 passes the size and ends the loop.
            start = end + 1;
        }
        return lines;
    }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ previous_;
    TEXTMETRICW metrics_{};
};

// Which texts do not fit their controls in `font`.
std::vector<std::string> textsThatDoNotFit(const WindowLayout& layout, const LOGFONTW& font)
{
    const Measure measure(font);
    std::vector<std::string> misfits;
    for (const PlacedText& placed : placedTexts(layout)) {
        const SIZE room = roomForText(placed.kind, placed.rect, layout.dpi);
        const std::wstring text(placed.text.begin(), placed.text.end());
        const std::vector<std::wstring> lines =
            placed.kind == PlacedText::WrappedLabel ? measure.wrap(text, room.cx) : std::vector{text};
        // Example: two lines at a line height of 16 need room.cy of at least 32.
        bool fits = int(lines.size()) * measure.lineHeight() <= room.cy;
        for (const std::wstring& line : lines)
            fits = fits && measure.width(line) <= room.cx;
        if (!fits)
            misfits.emplace_back(text.begin(), text.end());
    }
    return misfits;
}

bool inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

class Layout : public testing::TestWithParam<int> {};

// The layout must use the message font's face and fit every text. Its height may be smaller than
// the message font's only if one step larger would make some text misfit.
TEST_P(Layout, EveryTextFitsItsControlInTheMessageFontMadeNoSmallerThanNeeded)
{
    const int dpi = GetParam();
    const WindowLayout layout = layoutFor(dpi);
    const LOGFONTW message = messageFont(dpi);
    EXPECT_STREQ(layout.font.lfFaceName, message.lfFaceName);
    EXPECT_EQ(textsThatDoNotFit(layout, layout.font), std::vector<std::string>{});

    const int height = std::abs(int(layout.font.lfHeight));
    EXPECT_LE(height, std::abs(int(message.lfHeight)));
    if (height < std::abs(int(message.lfHeight))) {
        LOGFONTW larger = layout.font;
        // lfHeight keeps its sign and grows one unit in magnitude, for example -12 becomes -13.
        larger.lfHeight += larger.lfHeight < 0 ? -1 : 1;
        EXPECT_NE(textsThatDoNotFit(layout, larger), std::vector<std::string>{});
    }
}

TEST_P(Layout, KeepsTheControlsInsideTheWindowAndTheirGroups)
{
    const WindowLayout layout = layoutFor(GetParam());
    const RECT client{0, 0, layout.client.cx, layout.client.cy};
    for (const RECT& control : {layout.Frame1, layout.Frame2, layout.Command1})
        EXPECT_TRUE(inside(control, client));
    for (const RECT& control : {layout.Label1, layout.Label2, layout.Text1})
        EXPECT_TRUE(inside(control, layout.Frame1));
    EXPECT_TRUE(inside(layout.txtResponse, layout.Frame2));
}

// Each instance is named by its dpi, so a failure shows 96, 120 or 144.
INSTANTIATE_TEST_SUITE_P(Dpi, Layout, testing::Values(96, 120, 144),
                         [](const testing::TestParamInfo<int>& dpi) { return std::to_string(dpi.param); });

TEST(Layout, IsTheDesignedSizeAt96Dpi)
{
    const WindowLayout layout = layoutFor(96);
    EXPECT_EQ(layout.client.cx, 339);
    EXPECT_EQ(layout.client.cy, 234);
    EXPECT_EQ(layout.Text1.left, 54); // 90 + 720 twips inside Frame1
    EXPECT_EQ(layout.Text1.right - layout.Text1.left, 271);
}

} // namespace
