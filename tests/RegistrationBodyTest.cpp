/*
 * Checks the form body sent for a registration: values are encoded as Windows-1252 bytes and
 * percent-escaped, with a space sent as a plus, and characters outside that code page become
 * escaped numeric references. The fields come in a fixed order, with Email last.
 */
#include "registration/RegistrationBody.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(RegistrationBody, EncodesValuesAsWindows1252FormData)
{
    // The character ő is not in Windows-1252, so it goes as an escaped "&#337;". A lone surrogate
    // becomes 65533, U+0080 has no byte and becomes &#128;, while U+0081 passes as 0x81.
    const std::pair<QString, QByteArray> cases[] = {
        {u""_s, ""},
        {u"Az09*-._"_s, "Az09*-._"},
        {u"Åsa Öberg & Co"_s, "%C5sa+%D6berg+%26+Co"},
        {u"a+b=c"_s, "a%2Bb%3Dc"},
        {u"100%"_s, "100%25"},
        {u"€ 5"_s, "%80+5"},
        {u"ő"_s, "%26%23337%3B"},
        {u"😀"_s, "%26%23128512%3B"},
        {u"\r\n"_s, "%0D%0A"},
        {u"~/:?#"_s, "%7E%2F%3A%3F%23"},
        {QString(QChar(0xD800)) + u"x"_s, "%26%2365533%3Bx"},
        {u"\u0081\u0080"_s, "%81%26%23128%3B"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(formUrlEncode(text), encoded) << text.toStdString();
}

TEST(RegistrationBody, EmptyValuesGiveTheBareFieldList)
{
    const QByteArray body = buildRegistrationBody(RegistrationValues{}, u"x"_s);
    EXPECT_EQ(body, "Tagare=&Date=&Adr1=&Adr2=&Postnr=&Ort=&Orgnr=&Tel=&Fax=&Kontakt=&Dealer=&Email=x");
    // The twelve names total 56 bytes; adding twelve '=', eleven '&' and the x gives 80.
    EXPECT_EQ(body.size(), 80);
}

TEST(RegistrationBody, SendsEveryFieldInOrderWithoutTrimming)
{
    const RegistrationValues values = {u"Svensson & Söner"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s,
                                       u"6"_s, u"+46 8"_s, u"8"_s, u"9"_s, u"Tel=evil"_s};
    // Email keeps its spaces as plus signs, and "Tel=evil" stays inside Dealer because its '=' is
    // escaped.
    EXPECT_EQ(buildRegistrationBody(values, u" kund@exempel.se "_s),
              "Tagare=Svensson+%26+S%F6ner&Date=1&Adr1=2&Adr2=3&Postnr=4&Ort=5&Orgnr=6&Tel=%2B46+8&Fax=8"
              "&Kontakt=9&Dealer=Tel%3Devil&Email=+kund%40exempel.se+");
}

} // namespace
