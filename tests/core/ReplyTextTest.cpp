/*
 * Tests the std-typed decodeReply on a table of bodies and content types, and replyText, which
 * takes an HttpReply of status, content type, body and a flag the test uses for a chunked reply.
 * replyText returns the decoded body only for statuses from 200 to 299 without that flag, and
 * otherwise throws HttpFailure.
 */
#include "registration/ReplyText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ReplyCase {
    std::string body;
    std::string contentType;
    std::u16string text;
};

TEST(ReplyText, DecodesByTheCharsetOfTheContentType)
{
    // A NUL byte in a UTF-8 body becomes U+FFFD just like an invalid byte, and CR LF inside a body
    // is kept as it is.
    const ReplyCase cases[] = {
        {"Tack! \xC3\xA5", "text/plain; charset=utf-8", u"Tack! å"},
        {"\xC3\xA5", "text/html;Charset=\"UTF-8\"", u"å"},
        {"\xE5\x80", "text/plain; charset=windows-1252", u"å€"},
        {"\xE5\x80", "text/plain; charset=iso-8859-1", u"å€"},
        {"\xE5", "text/plain", u"å"},
        {"\xE5", "", u"å"},
        {"a\xFF"
         "b",
         "text/plain; charset=utf-8", u"a\uFFFDb"},
        {std::string("a\0b", 3), "text/plain; charset=utf-8", u"a\uFFFDb"},
        {"rad 1\r\nrad 2", "text/plain", u"rad 1\r\nrad 2"},
    };
    for (const ReplyCase& c : cases)
        EXPECT_EQ(decodeReply(c.body, c.contentType), c.text) << c.contentType;
}

} // namespace

TEST(ReplyText, StatusOutside200To299OrChunksAreAFailure)
{
    // 0 and the statuses just outside the range, 199 and 300, fail, as do common errors.
    for (const long status : {0L, 199L, 300L, 404L, 500L})
        EXPECT_THROW(replyText(HttpReply{status, "text/plain", "x"}), HttpFailure) << status;
    // 299 is still a success, and with no charset the byte decodes as one character.
    EXPECT_EQ(replyText(HttpReply{299, "text/plain", "\xE5"}), u"å");
    // Even a 200 reply fails when the flag says it came in chunks.
    EXPECT_THROW(replyText(HttpReply{200, "text/plain", "Tack", true}), HttpFailure) << "a reply in chunks";
}
