#include "registration/StatusPieces.h"
#include "registration/Utf16.h"
#include "tests/support/core/CaseName.h"
#include "tests/support/core/HardReplies.h"

#include <gtest/gtest.h>

namespace {

// Whether the text may end a piece at `at`: not between the halves of a surrogate pair or of a CR LF.
bool mayEndAt(std::u16string_view text, std::size_t at)
{
    if (at == 0 || at >= text.size())
        return true;
    const char16_t before = text[at - 1], after = text[at];
    return !(isHighSurrogate(before) && isLowSurrogate(after)) && !(before == u'\r' && after == u'\n');
}

// What splitting the text into pieces of about `length` went wrong at, or nothing.
testing::AssertionResult piecesHold(std::u16string_view text, std::size_t length)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = pieces::pieceEnd(text, start, length);
        if (end <= start || end > text.size())
            return testing::AssertionFailure() << "the piece from " << start << " ends at " << end;
        if (!mayEndAt(text, end))
            return testing::AssertionFailure() << "the piece from " << start << " ends inside a pair at " << end;
        const bool cut = end < text.size();
        if (length > 1 && cut && (end + 1 < start + length || end > start + length + 1))
            return testing::AssertionFailure()
                   << "the piece from " << start << " of about " << length << " ends at " << end;
        start = end;
    }
    return testing::AssertionSuccess();
}

class StatusPieces : public testing::TestWithParam<HardReply> {};

// Pieces of any length, around the shortest and at the longest, follow one another to the text's end, each
// ending within a unit of its length and never inside a surrogate pair or a CR LF.
TEST_P(StatusPieces, FollowOneAnotherAndNeverEndInsideAPair)
{
    const std::u16string& text = GetParam().text;
    for (const std::size_t length : {std::size_t(1), std::size_t(2), std::size_t(3), HardReplyPiece - 1, HardReplyPiece,
                                     HardReplyPiece + 1, pieces::LongestPiece})
        EXPECT_TRUE(piecesHold(text, length)) << "pieces of " << length;
}

INSTANTIATE_TEST_SUITE_P(HardReplies, StatusPieces, testing::ValuesIn(hardReplies()),
                         [](const auto& param) { return caseName(param.param.what); });

TEST(StatusPieces, EndWhereTheTextAllows)
{
    ASSERT_EQ(HardReplyPiece, pieces::ShortestPiece) << "the hard replies are laid around the shortest piece";
    const struct {
        const char* reply;
        std::size_t end; // of the first piece of HardReplyPiece
    } cases[] = {
        {"empty", 0},
        {"exactly one piece", HardReplyPiece},
        {"one unit over a piece", HardReplyPiece},
        {"a surrogate pair across a piece's end", HardReplyPiece - 1},
        {"a surrogate pair ending a piece", HardReplyPiece},
        {"a surrogate pair starting a piece", HardReplyPiece},
        {"a CR LF across a piece's end", HardReplyPiece + 1},
        {"a CR LF ending a piece", HardReplyPiece},
        {"a lone CR ending a piece", HardReplyPiece},
        {"a lone LF starting a piece", HardReplyPiece},
        {"a lone low surrogate starting a piece", HardReplyPiece},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pieces::pieceEnd(hardReply(c.reply).text, 0, HardReplyPiece), c.end) << c.reply;
    EXPECT_EQ(pieces::pieceEnd(hardReply("one unit over a piece").text, HardReplyPiece, HardReplyPiece),
              HardReplyPiece + 1);
    EXPECT_EQ(pieces::pieceEnd(u"\U0001F600", 0, 1), 2u) << "a piece of one unit takes a whole pair";
}

TEST(StatusPieces, GoInOnlyForANewPartLongerThanWhatGoesInAtOnce)
{
    ASSERT_EQ(pieces::DirectLength, HardReplyDirect) << "the hard replies are laid around what goes in at once";
    EXPECT_FALSE(pieces::goInPieces(hardReply("empty").text.size()));
    EXPECT_FALSE(pieces::goInPieces(hardReply("exactly what goes in at once").text.size()));
    EXPECT_TRUE(pieces::goInPieces(hardReply("one unit over what goes in at once").text.size()));
    EXPECT_TRUE(pieces::goInPieces(hardReply("1 MiB without spaces").text.size()));
}

// The pace follows what the pieces cost, within the shortest and the longest piece, whatever a clock says.
TEST(StatusPieces, AreSizedByWhatThePiecesBeforeCost)
{
    const auto pieceMs = double(pieces::Pace::PieceTime.count());
    pieces::Pace steady;
    for (int i = 0; i < 40; ++i)
        steady.measured(4000, pieceMs);
    EXPECT_NEAR(double(steady.nextLength()), 4000, 10);

    pieces::Pace slow, instant;
    for (int i = 0; i < 40; ++i) {
        slow.measured(1, 1000);
        instant.measured(pieces::LongestPiece, 0);
    }
    EXPECT_EQ(slow.nextLength(), pieces::ShortestPiece);
    EXPECT_EQ(instant.nextLength(), pieces::LongestPiece);
}

} // namespace
