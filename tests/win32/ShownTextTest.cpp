/*
 * Checks that shownText turns LF, lone CR and CR LF into CR LF and breaks lines longer than 1000
 * characters.
 */
#include "win32/ShownText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string repeated(std::u16string_view piece, int times)
{
    std::u16string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(ShownText, ShowsEveryLineEndingAsCrLfAndBreaksLongLines)
{
    const std::u16string x1000(1000, u'x');
    const struct {
        const char* what;
        std::u16string kept;
        std::u16string shown;
    } cases[] = {
        {"lines as the program writes them", u"Kontaktar h...\r\nSkickar...\r\n", u"Kontaktar h...\r\nSkickar...\r\n"},
        {"LF and a lone CR end lines too", u"a\nb\rc\r\nd\n\r", u"a\r\nb\r\nc\r\nd\r\n\r\n"},
        {"a long word cut at the limit", std::u16string(2500, u'x'),
         x1000 + u"\r\n" + x1000 + u"\r\n" + std::u16string(500, u'x')},
        {"a long line broken after its last space", repeated(u"ord ", 300),
         repeated(u"ord ", 250) + u"\r\n" + repeated(u"ord ", 50)},
        {"a surrogate pair kept whole", std::u16string(999, u'x') + u"\U0001F600y",
         std::u16string(999, u'x') + u"\r\n\U0001F600y"},
        {"nothing", u"", u""},
    };
    // 300 copies of "ord " make 1200 characters, broken after the last space within 1000, that is
    // after 250 copies. 999 x's followed by a surrogate pair would split the pair at 1000, so the
    // break comes before the pair.
    for (const auto& c : cases)
        EXPECT_EQ(shownText(c.kept), c.shown) << c.what;
}

} // namespace
