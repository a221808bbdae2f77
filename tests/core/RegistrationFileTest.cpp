/*
 * Tests readRegistrationValues, which looks up each key of RegistrationKeys in the [Register]
 * section of MORKEL.INI in the current directory on every call, and decodeRegistrationValue, which
 * turns each value's bytes into UTF-16. The tests write files into a temporary current directory
 * and read them back through this path. One test has a writer thread replace the file by rename
 * while sends read it, and requires every read to see a single whole version.
 */
#include "registration/RegistrationFile.h"
#include "registration/RegistrationBody.h"
#include "tests/support/core/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Written in key order; values hold '&', non-ASCII letters, an empty Fax and a Dealer value
// containing '='.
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
    // The root of the current drive keeps the paths valid on every platform; at the root, the file
    // name is appended without a second separator.
    const std::filesystem::path root = std::filesystem::current_path().root_path();
    const std::filesystem::path directory = root / "kund";
    EXPECT_EQ(registrationFilePath(directory), directory / "MORKEL.INI");
    EXPECT_EQ(registrationFilePath(root).native(), root.native() + std::filesystem::path("MORKEL.INI").native());
}

TEST(RegistrationFile, ReadsTheElevenValuesInOrder)
{
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", FullFile);
    // Index order follows the keys: 0 Tagare, 2 Adr1, 5 Ort and 10 Dealer are the ones checked
    // later.
    const RegistrationValues expected = {
        u"Svensson & Söner AB", u"2026-12-12", u"Storgatan 1", u"c/o Ek", u"123 45", u"Malmö", u"556000-0000",
        u"+46 8 123",           u"",           u"Åsa Öberg",   u"a=b",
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
    // The file changes between the two calls and the second read must see it, so nothing read
    // earlier is reused.
    dir.write("MORKEL.INI", "[Register]\nTagare=Första\n");
    EXPECT_EQ(readRegistrationValues()[0], u"Första");
    dir.write("MORKEL.INI", "[Register]\nTagare=Andra\n");
    EXPECT_EQ(readRegistrationValues()[0], u"Andra");
}

// Each key must get its own first entry in the first "Register" section, however the keys are ordered and
// wherever the reads of a large file end.
TEST(RegistrationFile, EachKeyGetsItsFirstEntryInTheFirstSection)
{
    CurrentTemporaryDirectory dir;
    // At least 200000 bytes of [Other], full of Ort and Tagare-like keys, push the wanted section
    // deep into the file.
    std::string file = "[Other]\r\n";
    for (int i = 0; file.size() < 200000; ++i)
        file += "Tagare" + std::to_string(i) + "=x\r\nOrt=fel\r\n";
    // The first [Register] lists its keys out of order and has Ort twice, with Lund first; Adr1
    // exists only in the second [Register], so it must stay empty.
    file += "[Register]\r\nDealer=D\r\nOrt=Lund\r\nTagare=T\r\nOrt=andra\r\n[Register]\r\nAdr1=fel\r\n";
    dir.write("MORKEL.INI", file);
    const RegistrationValues values = readRegistrationValues();
    EXPECT_EQ(values[0], u"T");
    EXPECT_EQ(values[5], u"Lund");
    EXPECT_EQ(values[10], u"D");
    EXPECT_EQ(values[2], u"");
}

TEST(RegistrationFile, LongValueArrivesCutTo254Characters)
{
    CurrentTemporaryDirectory dir;
    // 300 bytes of 'a' and 300 bytes of 0xE5, which are not valid UTF-8; both arrive as 254
    // characters, one per byte.
    dir.write("MORKEL.INI", "[Register]\nAdr1=" + std::string(300, 'a') + "\nOrt=" + std::string(300, '\xE5') + "\n");
    const RegistrationValues values = readRegistrationValues();
    EXPECT_EQ(values[2], std::u16string(254, u'a'));
    EXPECT_EQ(values[5], std::u16string(254, u'å'));
}

// Another program replaces the file the usual way, writing a new version aside and renaming it over the old
// one, again and again; every send must carry one version whole.
TEST(RegistrationFile, EverySendReadsOneVersionOfAFileBeingReplaced)
{
    CurrentTemporaryDirectory dir;
    // Builds a whole file in which every key's value is 40 copies of `mark`.
    const auto version = [](char mark) {
        std::string file = "[Register]\r\n";
        for (const std::string_view key : RegistrationKeys)
            file += std::string(key) + "=" + std::string(40, mark) + "\r\n";
        return file;
    };
    const std::string versions[] = {version('A'), version('B')};
    dir.write("MORKEL.INI", versions[0]);
    std::atomic<bool> stop = false;
    std::atomic<int> notReplaced = 0;
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            dir.write("MORKEL.new", versions[i % 2]);
            // Windows refuses to rename over a file while it is open, so the writer tries again, for up to 10 s:
            // a limit that only a file held for good reaches, however loaded the machine.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            bool replaced = false;
            while (!replaced && std::chrono::steady_clock::now() < deadline) {
                std::error_code failed;
                std::filesystem::rename(dir.file("MORKEL.new"), dir.file("MORKEL.INI"), failed);
                // When the rename fails, the comma expression sleeps 1 ms and yields false, so the
                // loop tries again until the deadline.
                replaced = !failed || (std::this_thread::sleep_for(std::chrono::milliseconds(1)), false);
            }
            // Counts rounds in which the rename never succeeded before the deadline.
            notReplaced += replaced ? 0 : 1;
        }
    });
    // The only two bodies a whole version can yield: every value 40 'A' or 40 'B'.
    std::string bodies[2];
    for (int i = 0; i < 2; ++i) {
        RegistrationValues values;
        values.fill(std::u16string(40, char16_t(u'A' + i)));
        bodies[i] = buildRegistrationBody(values, u"kund@exempel.se");
    }
    int mixed = 0;
    // 200 sends race the writer; a body that matches neither whole version means a read mixed
    // values from both.
    for (int send = 0; send < 200; ++send) {
        const std::string body = buildRegistrationBody(readRegistrationValues(), u"kund@exempel.se");
        mixed += body != bodies[0] && body != bodies[1];
    }
    stop = true;
    writer.join();
    EXPECT_EQ(mixed, 0);
    // Zero shows the writer never gave up on a rename, so the reads never held the file open for
    // the full 10 s.
    EXPECT_EQ(notReplaced, 0);
}

TEST(RegistrationFile, DecodesValuesAsUtf8OrTheSystemCodePage)
{
    const std::string filler(250, 'a');
    // 250 filler bytes plus four more make exactly 254, the length of a cut value: the incomplete
    // last character is dropped and the rest decodes as UTF-8. The same four bytes in a short
    // value are not UTF-8, so each byte becomes one character.
    const std::pair<std::string, std::u16string> cases[] = {
        {"Anna", u"Anna"},
        {"\xC3\x85sa \xE2\x82\xAC", u"Åsa €"},
        {"\xC5sa \x80 \x81\x8D\x8F\x90\x9D", u"Åsa € \u0081\u008D\u008F\u0090\u009D"},
        {"\xC3\x28", u"Ã("},                                             // invalid UTF-8
        {"\xC0\xAF", u"À¯"},                                             // overlong UTF-8
        {filler + "\xC3\xA5\xE2\x82", std::u16string(250, u'a') + u"å"}, // cut inside a character
        {"\xC3\xA5\xE2\x82", u"Ã¥â‚"},                                   // not cut: no character is dropped
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(decodeRegistrationValue(bytes), text) << bytes;
}

} // namespace
