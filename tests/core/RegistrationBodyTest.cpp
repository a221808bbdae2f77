/*
 * Tests formUrlEncode, which form-encodes text as Windows-1252 bytes, and buildRegistrationBody,
 * which joins twelve fields in a fixed order, the eleven values first and the email address last.
 */
#include "registration/RegistrationBody.h"

#include <gtest/gtest.h>

namespace {

TEST(RegistrationBody, EncodesValuesAsWindows1252FormData)
{
    // Letters, digits and *-._ stay as they are, a space becomes '+', and every other byte becomes
    // %XX. A character with no Windows-1252 byte, such as ő or a lone surrogate, is written as a
    // numeric reference like &#337; that is then encoded in turn. U+0081 goes as byte 81 while
    // U+0080 does not.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", ""},
        {u"Az09*-._", "Az09*-._"},
        {u"Åsa Öberg & Co", "%C5sa+%D6berg+%26+Co"},
        {u"a+b=c", "a%2Bb%3Dc"},
        {u"100%", "100%25"},
        {u"€ 5", "%80+5"},
        {u"ő", "%26%23337%3B"},
        {u"😀", "%26%23128512%3B"},
        {u"\r\n", "%0D%0A"},
        {u"~/:?#", "%7E%2F%3A%3F%23"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "%26%2365533%3Bx"},
        {u"\u0081\u0080", "%81%26%23128%3B"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(formUrlEncode(text), encoded) << encoded;
}

TEST(RegistrationBody, EmptyValuesGiveTheBareFieldList)
{
    // Empty values still send every field name with nothing after '='. The count: eleven empty
    // fields take 73 bytes, and "Email=x" adds 7, giving 80.
    const std::string body = buildRegistrationBody(RegistrationValues{}, u"x");
    EXPECT_EQ(body, "Tagare=&Date=&Adr1=&Adr2=&Postnr=&Ort=&Orgnr=&Tel=&Fax=&Kontakt=&Dealer=&Email=x");
    EXPECT_EQ(body.size(), 80u);
}

TEST(RegistrationBody, SendsEveryFieldInOrderWithoutTrimming)
{
    // Dealer's "Tel=evil" is encoded to %3D, so it cannot add a field; the address keeps its outer
    // spaces, sent as '+'.
    const RegistrationValues values = {u"Svensson & Söner", u"1", u"2", u"3", u"4", u"5", u"6", u"+46 8", u"8", u"9",
                                       u"Tel=evil"};
    EXPECT_EQ(buildRegistrationBody(values, u" kund@exempel.se "),
              "Tagare=Svensson+%26+S%F6ner&Date=1&Adr1=2&Adr2=3&Postnr=4&Ort=5&Orgnr=6&Tel=%2B46+8&Fax=8"
              "&Kontakt=9&Dealer=Tel%3Devil&Email=+kund%40exempel.se+");
}

} // namespace
