#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

// A long text goes into a status box a piece at a time, so that the window goes on answering while it goes in
// (the Windows box does so: win32/StatusBox.h). These are the rules for the pieces, without the window: when a
// new part goes in pieces, how long a piece is, and where one ends.
namespace pieces {

// A new part up to this long goes straight into the box; a longer one in pieces.
inline constexpr std::size_t DirectLength = 2048;
bool goInPieces(std::size_t newPart);

// The shortest and the longest piece, whatever the pieces before it cost.
inline constexpr std::size_t ShortestPiece = 256;
inline constexpr std::size_t LongestPiece = 65536;

// Where a piece of about `length` units from `start` ends: never between the two halves of a surrogate pair (it
// ends one unit sooner) or of a CR LF (one unit later), and, while the text goes on, after `start`.
std::size_t pieceEnd(std::u16string_view text, std::size_t start, std::size_t length);

// How long the next piece should be for it to cost about PieceTime, from what the pieces before it cost.
class Pace {
public:
    static constexpr std::chrono::milliseconds PieceTime{8};

    std::size_t nextLength() const;
    // A piece of `units` took `ms` to go in.
    void measured(std::size_t units, double ms);

private:
    double unitsPerMs_ = 100;
};

} // namespace pieces
