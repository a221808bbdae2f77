/*
 * Checks reading the registration file from the current directory. The eleven values come from the
 * first Register section, each from its key's first entry, and the file is read again on every
 * call. Absent values are empty, long ones are cut at 254 characters, and each value is decoded as
 * UTF-8 when valid and as Windows-1252 otherwise.
 */
#include "registration/RegistrationFile.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The line Dealer=a=b shows that only the first '=' splits the key from the value, and Fax= gives
// an empty value.
const std::string FullFile = "[Register]\r\n"
                             "Tagare=Svensson & Söner AB\r\n"
                             "Date=2026-12-12\r\n"
                             "Adr1=Storgatan 1\r\n"
                             "Adr2=c/o Ek\r\n"
                             "Postnr=123 45\r\n"
                             "Ort=Malmö\r\n"
                             "Orgnr=556000-0000\r\n"
                             "Tel=+46 8 123\r\n"
                             "Fax=\r\n"
                             "Kontakt=Åsa Öberg\r\n"
                             "Dealer=a=b\r\n";

TEST(RegistrationFile, PathJoinsDirectoryAndFileName)
{
    EXPECT_EQ(registrationFilePath("/home/kund"), "/home/kund/MORKEL.INI");
    // The root already ends in a slash, so no second one is added.
    EXPECT_EQ(registrationFilePath("/"), "/MORKEL.INI");
}

TEST(RegistrationFile, ReadsTheElevenValuesInOrder)
{
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", FullFile);
    const RegistrationValues expected = {
        u"Svensson & Söner AB"_s, u"2026-12-12"_s, u"Storgatan 1"_s, u"c/o Ek"_s, u"123 45"_s, u"Malmö"_s,
        u"556000-0000"_s, u"+46 8 123"_s, QString(), u"Åsa Öberg"_s, u"a=b"_s,
    };
    EXPECT_EQ(readRegistrationValues(), expected);
}

TEST(RegistrationFile, MissingFileGivesEmptyValues)
{
    CurrentTemporaryDirectory dir;
    EXPECT_EQ(readRegistrationValues(), RegistrationValues{});
}

TEST(RegistrationFile, ReadsAfreshOnEveryCall)
{
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", "[Register]\nTagare=Första\n");
    EXPECT_EQ(readRegistrationValues()[0], u"Första"_s);
    dir.write("MORKEL.INI", "[Register]\nTagare=Andra\n");
    // A reader that kept the first file's values would still give Första here.
    EXPECT_EQ(readRegistrationValues()[0], u"Andra"_s);
}

// All keys are looked up in one pass over the file: each must still get its own first entry in the first
// "Register" section, however the keys are ordered and wherever the read chunks end.
TEST(RegistrationFile, ReadsEveryKeyInOnePassOverALargeFile)
{
    CurrentTemporaryDirectory dir;
    std::string file = "[Other]\r\n";
    // The [Other] keys only begin with Tagare, and its Ort belongs to another section; filling
    // past 200,000 bytes puts the Register section far into the file.
    for (int i = 0; file.size() < 200000; ++i)
        file += "Tagare" + std::to_string(i) + "=x\r\nOrt=fel\r\n";
    // The second Ort and the Adr1 in the second Register section must both be ignored, leaving Ort
    // as Lund and Adr1 empty.
    file += "[Register]\r\nDealer=D\r\nOrt=Lund\r\nTagare=T\r\nOrt=andra\r\n[Register]\r\nAdr1=fel\r\n";
    dir.write("MORKEL.INI", file);
    const RegistrationValues values = readRegistrationValues();
    EXPECT_EQ(values[0], u"T"_s);
    EXPECT_EQ(values[5], u"Lund"_s);
    EXPECT_EQ(values[10], u"D"_s);
    EXPECT_EQ(values[2], QString());
}

TEST(RegistrationFile, LongValueArrivesCutTo254Characters)
{
    CurrentTemporaryDirectory dir;
    // The byte 0xE5 is not valid UTF-8, so it reads as Windows-1252 å, one character a byte: 300
    // bytes give 300 characters before the cut to 254.
    dir.write("MORKEL.INI", "[Register]\nAdr1=" + std::string(300, 'a') + "\nOrt=" + std::string(300, '\xE5') + "\n");
    const RegistrationValues values = readRegistrationValues();
    EXPECT_EQ(values[2], QString(254, u'a'));
    EXPECT_EQ(values[5], QString(254, u'å'));
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    bool cut;
    QString text;
};

TEST(RegistrationFile, DecodesValuesAsUtf8OrWindows1252)
{
    // When cut, the trailing \xE2\x82, the start of a three-byte character, is dropped and the
    // rest decodes as UTF-8. Uncut, the same bytes are invalid UTF-8 and all four decode as
    // Windows-1252, as the overlong \xC0\xAF does too.
    const DecodeCase cases[] = {
        {"ASCII", "Anna", false, u"Anna"_s},
        {"UTF-8", "\xC3\x85sa \xE2\x82\xAC", false, u"Åsa €"_s},
        {"windows-1252", "\xC5sa \x80 \x81\x8D\x8F\x90\x9D", false, u"Åsa € \u0081\u008D\u008F\u0090\u009D"_s},
        {"invalid UTF-8 is windows-1252", "\xC3\x28", false, u"Ã("_s},
        {"overlong UTF-8 is windows-1252", "\xC0\xAF", false, u"À¯"_s},
        {"UTF-8 cut inside a character", "\xC3\xA5\xE2\x82", true, u"å"_s},
        {"an uncut value is not trimmed", "\xC3\xA5\xE2\x82", false, u"Ã¥â‚"_s},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(decodeRegistrationValue(c.bytes, c.cut), c.text) << c.what;
}

} // namespace
