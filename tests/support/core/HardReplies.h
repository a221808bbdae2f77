#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Replies that are hard to show in a status box, as the text the program decodes (UTF-16): the largest in the
// shapes hardest to lay out, and the shapes around the ends of the pieces the Windows box puts a long text in
// with (surrogate pairs and CR LF across a piece's end, lone halves, the lengths at and just past a piece and
// past what goes in at once). Written once for the core's rules, both windows' tests and the benchmarks.
struct HardReply {
    const char* what;
    std::u16string text;
};

// How GoogleTest prints a case: by its description, not as the bytes of a mebibyte of text.
inline void PrintTo(const HardReply& reply, std::ostream* out) { *out << reply.what; }

// The most characters a reply can decode to: one per byte of the largest reply the program accepts.
inline constexpr std::size_t LongestReply = 1024 * 1024;
// The piece length the cases about a piece's end are laid around: the shortest piece the Windows box puts in.
inline constexpr std::size_t HardReplyPiece = 256;
// The most the Windows box puts in at once, which the cases of that length and one more are laid around.
inline constexpr std::size_t HardReplyDirect = 2048;

const std::vector<HardReply>& hardReplies();
// The case `what` of the table; throws std::out_of_range when there is none.
const HardReply& hardReply(std::string_view what);

// `piece` repeated up to `length` units, the last repeat cut.
std::u16string repeatedToLength(std::u16string_view piece, std::size_t length);
