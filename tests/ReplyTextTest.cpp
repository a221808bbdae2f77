/*
 * Checks the Qt-typed decodeReply against a table of bodies and content types; each body must
 * decode to its expected text, and the content type is printed on failure to tell the cases apart.
 */
#include "registration/ReplyText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct ReplyCase {
    QByteArray body;
    QByteArray contentType;
    QString text;
};

TEST(ReplyText, DecodesByTheCharsetOfTheContentType)
{
    // The charset name may be quoted and in any case, and a missing charset or content type
    // decodes one character per byte; a NUL or invalid byte in a UTF-8 body comes back as U+FFFD.
    const ReplyCase cases[] = {
        {"Tack! \xC3\xA5", "text/plain; charset=utf-8", u"Tack! å"_s},
        {"\xC3\xA5", "text/html;Charset=\"UTF-8\"", u"å"_s},
        {"\xE5\x80", "text/plain; charset=windows-1252", u"å€"_s},
        {"\xE5\x80", "text/plain; charset=iso-8859-1", u"å€"_s},
        {"\xE5", "text/plain", u"å"_s},
        {"\xE5", "", u"å"_s},
        {"a\xFF" "b", "text/plain; charset=utf-8", u"a\uFFFDb"_s},
        {QByteArray("a\0b", 3), "text/plain; charset=utf-8", u"a\uFFFDb"_s},
        {"rad 1\r\nrad 2", "text/plain", u"rad 1\r\nrad 2"_s},
    };
    for (const ReplyCase& c : cases)
        EXPECT_EQ(decodeReply(c.body, c.contentType), c.text) << c.contentType.toStdString();
}

} // namespace
