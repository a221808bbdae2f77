/*
 * Builds the table of hard reply cases once, on the first call to hardReplies, and serves it by
 * reference from then on; hardReply finds a case by its description with a linear search. The
 * piece cases are laid out by offset. With a piece of 256 units, a surrogate pair after 255 x's
 * straddles units 255 and 256. After 254 x's it ends the piece, and after 256 it starts the next.
 */
#include "tests/support/core/HardReplies.h"

#include <initializer_list>
#include <stdexcept>

namespace {

std::u16string xs(std::size_t count) { return std::u16string(count, u'x'); }

std::u16string joined(std::initializer_list<std::u16string_view> parts)
{
    std::u16string text;
    for (const std::u16string_view part : parts)
        text += part;
    return text;
}

std::vector<HardReply> makeHardReplies()
{
    // Most boundary cases end with HardReplyDirect more x's, so they also run past what goes in at
    // once.
    const std::size_t piece = HardReplyPiece;
    return {
        {"empty", u""},
        {"short", u"Tack, nyckeln går till dig."},
        {"exactly one piece", xs(piece)},
        {"one unit over a piece", xs(piece + 1)},
        {"exactly what goes in at once", xs(HardReplyDirect)},
        {"one unit over what goes in at once", xs(HardReplyDirect + 1)},
        {"a surrogate pair across a piece's end", joined({xs(piece - 1), u"\U0001F600", xs(HardReplyDirect)})},
        {"a surrogate pair ending a piece", joined({xs(piece - 2), u"\U0001F600", xs(HardReplyDirect)})},
        {"a surrogate pair starting a piece", joined({xs(piece), u"\U0001F600", xs(HardReplyDirect)})},
        {"a CR LF across a piece's end", joined({xs(piece - 1), u"\r\n", xs(HardReplyDirect)})},
        {"a CR LF ending a piece", joined({xs(piece - 2), u"\r\n", xs(HardReplyDirect)})},
        {"a lone CR ending a piece", joined({xs(piece - 1), u"\r", xs(HardReplyDirect)})},
        {"a lone LF starting a piece", joined({xs(piece), u"\n", xs(HardReplyDirect)})},
        {"a lone high surrogate ending a piece", joined({xs(piece - 1), u"\xD83D", xs(HardReplyDirect)})},
        {"a lone low surrogate starting a piece", joined({xs(piece), u"\xDE00", xs(HardReplyDirect)})},
        {"a surrogate pair across the last unit", joined({xs(HardReplyDirect), u"\U0001F600"})},
        {"a CR LF across the last unit", joined({xs(HardReplyDirect), u"\r\n"})},
        {"1 MiB of words on one line", repeatedToLength(u"Tack för din registrering. ", LongestReply)},
        {"1 MiB without spaces", xs(LongestReply)},
        {"combining marks on one base", joined({u"a", repeatedToLength(u"\u0301", LongestReply / 2)})},
        {"supplementary combining marks on one base",
         joined({u"a", repeatedToLength(u"\U0001D165", LongestReply / 2)})},
        {"1 MiB of line breaks", repeatedToLength(u"\r\n", LongestReply)},
        {"line breaks of every kind", repeatedToLength(u"rad\rrad\nrad\r\n\r\n\u2028rad\u2029\n", LongestReply / 8)},
        {"characters Qt takes for frames and objects", repeatedToLength(u"a\uFDD0b\uFDD1c\uFFFC", 6000)},
    };
}

} // namespace

// Reserves one piece beyond `length` because the loop can overshoot by up to a piece before the
// cut; for example "\r\n" to length 5 grows to 6 units, then is cut to "\r\n\r\n\r".
std::u16string repeatedToLength(std::u16string_view piece, std::size_t length)
{
    std::u16string text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    text.resize(length);
    return text;
}

const std::vector<HardReply>& hardReplies()
{
    // Built on the first call, with the language guaranteeing a single construction even across
    // threads; later calls share the same vector.
    static const std::vector<HardReply> replies = makeHardReplies();
    return replies;
}

const HardReply& hardReply(std::string_view what)
{
    for (const HardReply& reply : hardReplies())
        if (what == reply.what)
            return reply;
    throw std::out_of_range("no hard reply \"" + std::string(what) + "\"");
}
