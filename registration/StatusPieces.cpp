/*
 * Computes where pieces end and how long they are; Pace keeps a running rate of units per
 * millisecond.
 */
#include "registration/StatusPieces.h"

#include "registration/Utf16.h"

#include <algorithm>

namespace pieces {

bool goInPieces(std::size_t newPart) { return newPart > DirectLength; }

std::size_t pieceEnd(std::u16string_view text, std::size_t start, std::size_t length)
{
    std::size_t end = std::min(text.size(), start + std::max<std::size_t>(length, 1));
    if (end < text.size() && isHighSurrogate(text[end - 1]))
        return end - 1 > start ? end - 1 : end + 1;
    if (end < text.size() && text[end - 1] == u'\r' && text[end] == u'\n')
        return end + 1;
    return end;
}

std::size_t Pace::nextLength() const
{
    // At the starting rate, 100 units per ms times 8 ms gives 800 units, inside 256 to 65536.
    return std::size_t(
        std::clamp(unitsPerMs_ * double(PieceTime.count()), double(ShortestPiece), double(LongestPiece)));
}

void Pace::measured(std::size_t units, double ms)
{
    // Averages the old rate with the new one; ms is floored at 0.1 so a zero time cannot divide by
    // zero.
    unitsPerMs_ = (unitsPerMs_ + double(units) / std::max(ms, 0.1)) / 2;
}

} // namespace pieces
