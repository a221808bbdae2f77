#include "qt/StatusBox.h"
#include "qt/QtText.h"
#include "qt/ShownText.h"
#include "tests/support/core/CaseName.h"
#include "tests/support/core/FailureLine.h"
#include "tests/support/core/HardReplies.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString statusLines(const QString& reply)
{
    return u"Kontaktar 127.0.0.1:1...\r\nSkickar kundregistrering...\r\n"_s + reply;
}

// The characters of a text without its line and paragraph breaks; the ones Qt's document would not keep as
// characters are shown as the replacement character.
QString withoutBreaks(QString text)
{
    for (const char16_t special : {u'\uFDD0', u'\uFDD1', u'\uFFFC'})
        text.replace(QChar(special), QChar::ReplacementCharacter);
    for (const char16_t lineBreak : {u'\r', u'\n', u'\u2028', u'\u2029'})
        text.remove(QChar(lineBreak));
    return text;
}

// Compares texts of up to a mebibyte, and on a difference tells where it begins rather than printing both.
testing::AssertionResult sameText(const QString& actual, const QString& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at " << at;
}

class StatusBoxShows : public testing::TestWithParam<HardReply> {
protected:
    // Every shown block is bounded, no surrogate pair is split, and every kept character is shown.
    void expectShownBoundedAndWhole()
    {
        const QTextDocument* shown = box_.document();
        for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) {
            ASSERT_LE(block.length() - 1, MaxShownBlockLength) << "block " << block.blockNumber();
            for (const QString& line : block.text().split(QChar::LineSeparator))
                ASSERT_FALSE(!line.isEmpty() && line.front().isLowSurrogate())
                    << "a surrogate pair split in block " << block.blockNumber();
        }
        EXPECT_TRUE(sameText(withoutBreaks(shown->toRawText()), withoutBreaks(box_.text())));
    }

    StatusBox box_;
};

TEST_P(StatusBoxShows, KeepsTheWholeReplyAndShowsItInBoundedBlocks)
{
    box_.setText(u"Kontaktar 127.0.0.1:1..."_s); // replaced below, not added to
    const QString lines = statusLines(toQString(GetParam().text));
    box_.setText(lines);
    EXPECT_TRUE(sameText(box_.text(), lines));
    expectShownBoundedAndWhole();

    const QString more = lines + u"\r\n"_s + toQString(FailureLine);
    box_.setText(more);
    EXPECT_TRUE(sameText(box_.text(), more));
    expectShownBoundedAndWhole();
}

INSTANTIATE_TEST_SUITE_P(HardReplies, StatusBoxShows, testing::ValuesIn(hardReplies()),
                         [](const auto& param) { return caseName(param.param.what); });

TEST(StatusBox, BreaksALongLineOfWordsBetweenWords)
{
    const QString words = toQString(repeatedToLength(u"Tack för din registrering. ", 20 * MaxShownBlockLength));
    const QStringList shownLines = shownText(words).split(QRegularExpression(u"[\n\u2028]"_s));
    ASSERT_GT(shownLines.size(), 20);
    for (qsizetype i = 0; i + 1 < shownLines.size(); ++i)
        EXPECT_TRUE(shownLines[i].endsWith(u' ')) << "shown line " << i << " ends inside a word";
}

} // namespace
