/*
 * Splits the kept text at each CR LF, CR or LF, breaks each line into pieces within
 * MaxShownLineLength, and joins all of them with CR LF.
 */
#include "win32/ShownText.h"

#include "registration/Utf16.h"

namespace {

// Where the first piece of a long line ends.
std::size_t pieceEnd(std::u16string_view line)
{
    const std::size_t space = line.substr(0, MaxShownLineLength).find_last_of(u' ');
    // Example: in a 1,500-unit line whose last space within the first 1,000 units is at 700, the
    // first piece is 701 units long.
    if (space != std::u16string_view::npos && space > 0)
        return space + 1;
    return isHighSurrogate(line[MaxShownLineLength - 1]) ? MaxShownLineLength - 1 : MaxShownLineLength;
}

void appendLine(std::u16string& shown, std::u16string_view line)
{
    while (line.size() > MaxShownLineLength) {
        const std::size_t end = pieceEnd(line);
        shown.append(line.substr(0, end)).append(u"\r\n");
        line.remove_prefix(end);
    }
    shown.append(line);
}

} // namespace

std::u16string shownText(std::u16string_view kept)
{
    std::u16string shown;
    shown.reserve(kept.size() + kept.size() / MaxShownLineLength * 2);
    for (;;) {
        const std::size_t end = kept.find_first_of(u"\r\n");
        appendLine(shown, kept.substr(0, end));
        if (end == std::u16string_view::npos)
            return shown;
        shown.append(u"\r\n");
        // CR LF counts as one ending, so "a\n\rb" gives three lines: "a", an empty one and "b".
        kept.remove_prefix(end + (kept.substr(end, 2) == u"\r\n" ? 2 : 1));
    }
}
