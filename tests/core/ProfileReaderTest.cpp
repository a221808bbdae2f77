/*
 * Tests the GetPrivateProfileStringA that Module1.h declares, and the ProfileScanner beneath it.
 * Each table case writes one INI text as MORKEL.INI into a fresh current directory, then looks up
 * a section and key. Further tests cover a missing file, a directory in the file's place, cutting
 * to the caller's buffer, and keys found deep in a large file. One test feeds the scanner the same
 * text split into pieces of every length and requires the same values every time.
 */
#include "registration/Module1.h"
#include "registration/ProfileScanner.h"
#include "tests/support/core/CaseName.h"
#include "tests/support/core/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One table row: `what` describes the case and names its test, `file` is written byte for byte,
// and `value` is the expected result.
struct ProfileCase {
    const char* what;
    std::string file;
    const char* section;
    const char* key;
    std::string value;
};

// gtest prints a parameter through this overload, so a failing case is shown by its description
// and not as raw struct bytes.
void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.what; }

class ProfileReader : public testing::TestWithParam<ProfileCase> {};

// Calls with an empty default and returns what was written; a size of 255 leaves room for at most
// 254 value bytes plus the terminating NUL.
std::string lookUp(const CurrentTemporaryDirectory& dir, const char* section, const char* key, unsigned long size = 255)
{
    std::string buffer(size, '#');
    const unsigned long count =
        GetPrivateProfileStringA(section, key, "", buffer.data(), size, dir.file("MORKEL.INI").string().c_str());
    // The buffer was filled with '#', so this shows that the function wrote its NUL right at the
    // returned count.
    EXPECT_EQ(buffer[count], '\0');
    return buffer.substr(0, count);
}

TEST_P(ProfileReader, ReadsValueByTheProfileRules)
{
    const ProfileCase& c = GetParam();
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", c.file);
    EXPECT_EQ(lookUp(dir, c.section, c.key), c.value) << c.what;
}

// The explicit length of 24 keeps the NUL bytes of this UTF-16LE file, which would end an ordinary
// C string literal.
const std::string utf16Le("\xFF\xFE[\0R\0]\0\r\0\n\0k\0=\0\x16\x04\x30\x04\0\xD8\0\xDC", 24);

// The cases pin down the rules one at a time: names match without regard to case or surrounding
// blanks, and only the first matching section and the first matching key count. ';' starts a
// comment but '#' does not, and CR, LF or NUL ends a line. One pair of matching quotes is removed,
// and values come back as bytes, with UTF-16 files converted to UTF-8. Through lookUp's 255-byte
// buffer, values are cut to 254 bytes. caseName turns each `what` into a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReader,
    testing::Values(
        ProfileCase{"plain", "[Register]\r\nTagare=Anna\r\n", "Register", "Tagare", "Anna"},
        ProfileCase{"names ignore case", "[REGISTER]\nTAGARE=Anna\n", "register", "tagare", "Anna"},
        ProfileCase{"blanks trimmed", " \t[ Register ]\n \tTagare \v= \t Anna Berg \t\n", "Register", "Tagare",
                    "Anna Berg"},
        ProfileCase{"one pair of double quotes removed", "[R]\nk=\"\"x\"\"\n", "R", "k", "\"x\""},
        ProfileCase{"single quotes removed", "[R]\nk=' x '\n", "R", "k", " x "},
        ProfileCase{"unmatched quotes kept", "[R]\nk=\"x'\n", "R", "k", "\"x'"},
        ProfileCase{"lone quote kept", "[R]\nk=\"\n", "R", "k", "\""},
        ProfileCase{"first '=' splits", "[R]\nk=a=b&c=d\n", "R", "k", "a=b&c=d"},
        ProfileCase{"nothing after '='", "[R]\nk=\nm=1\n", "R", "k", ""},
        ProfileCase{"first duplicate key wins", "[R]\nk=1\nk=2\n", "R", "k", "1"},
        ProfileCase{"only the first section of a name", "[R]\na=1\n[S]\nk=s\n[r]\nk=2\n", "R", "k", ""},
        ProfileCase{"key of another section", "[S]\nk=s\n[R]\nm=1\n", "R", "k", ""},
        ProfileCase{"key before any section", "k=0\n[R]\n", "R", "k", ""},
        ProfileCase{"name ends at first ']'", "[R]x]\nk=1\n", "R", "k", "1"},
        ProfileCase{"missing ']' runs to line end", "[R\nk=1\n", "R", "k", "1"},
        ProfileCase{"';' comments, '#' does not", "[R]\n;k=1\n#k=2\nk=3\n", "R", "k", "3"},
        ProfileCase{"'#' line is a key", "[R]\n#k=2\n", "R", "#k", "2"},
        ProfileCase{"lone CR ends a line", "[R]\rk=1\rm=2", "R", "m", "2"},
        ProfileCase{"last line without newline", "[R]\nk=1", "R", "k", "1"},
        ProfileCase{"line without '=' skipped", "[R]\nk\nk=1\n", "R", "k", "1"},
        ProfileCase{"UTF-8 byte-order mark skipped", "\xEF\xBB\xBF[R]\nk=1\n", "R", "k", "1"},
        ProfileCase{"bytes passed on unconverted", "[R]\nk=\xE5\xE4\xF6 \xC3\xA5\n", "R", "k", "\xE5\xE4\xF6 \xC3\xA5"},
        ProfileCase{"UTF-16LE with BOM read as Unicode", utf16Le, "R", "k", "\xD0\x96\xD0\xB0\xF0\x90\x80\x80"},
        ProfileCase{"value cut to 254 bytes", "[R]\nk=" + std::string(300, 'v') + "\n", "R", "k",
                    std::string(254, 'v')},
        ProfileCase{"missing section", "[S]\nk=1\n", "R", "k", ""},
        ProfileCase{"spaces around the names asked for ignored", "[Register]\nTagare=A\n", "  Register ", " Tagare  ",
                    "A"},
        ProfileCase{"a tab before the section asked for kept", "[Register]\nTagare=A\n", "\tRegister", "Tagare", ""},
        ProfileCase{"a tab after the key asked for kept", "[Register]\nTagare=A\n", "Register", "Tagare\t", ""},
        ProfileCase{"a vertical tab around the key asked for kept", "[Register]\nTagare=A\n", "Register", "\vTagare",
                    ""},
        ProfileCase{"NUL ends the text of its line", std::string("[R]\nk=a\0b\nm=1\n", 14), "R", "k", "a"},
        ProfileCase{"NUL before the '=' ends the key's line", std::string("[R]\nk\0=a\nk=2\n", 14), "R", "k", "2"},
        ProfileCase{"long name is no match", "[R]\n" + std::string(1000, 'k') + "=x\nk=1\n", "R", "k", "1"},
        ProfileCase{"quotes around a cut value", "[R]\nk=\"" + std::string(300, 'q') + "\"\n", "R", "k",
                    std::string(254, 'q')},
        ProfileCase{"blanks after a long value trimmed",
                    "[R]\nk=" + std::string(254, 'b') + std::string(5000, ' ') + "\n", "R", "k", std::string(254, 'b')},
        ProfileCase{"empty file", "", "R", "k", ""}),
    [](const testing::TestParamInfo<ProfileCase>& param) { return caseName(param.param.what); });

// With no file, the default "def" is copied and its length 3 is returned.
TEST(ProfileReaderFile, MissingFileOrDirectoryGivesTheDefault)
{
    CurrentTemporaryDirectory dir;
    // Seven '#' and a NUL, so a call that wrote nothing would leave visible marks.
    char buffer[8] = "#######";
    EXPECT_EQ(GetPrivateProfileStringA("R", "k", "def", buffer, sizeof buffer, dir.file("MORKEL.INI").string().c_str()),
              3u);
    EXPECT_STREQ(buffer, "def");

    // A directory under the file's name is treated like a missing file: an empty default gives 0
    // and an empty string.
    std::filesystem::create_directory(dir.file("MORKEL.INI"));
    EXPECT_EQ(GetPrivateProfileStringA("R", "k", "", buffer, sizeof buffer, dir.file("MORKEL.INI").string().c_str()),
              0u);
    EXPECT_STREQ(buffer, "");
}

TEST(ProfileReaderFile, CutsToTheBufferSize)
{
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", "[R]\nk=abcdef\n");
    // A buffer of 4 holds three value bytes plus the NUL, so "abcdef" comes back as "abc".
    EXPECT_EQ(lookUp(dir, "R", "k", 4), "abc");
    // A buffer of 1 holds only the NUL, so the value comes back empty.
    EXPECT_EQ(lookUp(dir, "R", "k", 1), "");
}

// The scanner gives the same values however the text is split into pieces.
TEST(ProfileScanner, ResultDoesNotDependOnHowTheTextIsSplit)
{
    // The text packs every kind of boundary into a few bytes: a byte-order mark, a section before
    // the wanted one, and blanks around names and '='. It also has CR LF and a lone CR, double and
    // single quotes, and a value of 600 bytes that is past the limit.
    const std::string text =
        "\xEF\xBB\xBF[Other]\r\nk=0\r\n [ R ] \r\n k = \" v \" \r\nm='x'\rn=" + std::string(600, 'n');
    const std::string_view keys[] = {"k", "m", "n"};
    // Piece lengths run from 1, which splits every token, up to the whole text in a single feed.
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        // A new scanner for each split, since it carries its state from one feed to the next;
        // value(i) follows the order of `keys`, and 254 is the value limit.
        ProfileScanner scanner("R", keys, 254);
        for (std::size_t at = 0; at < text.size(); at += piece)
            scanner.feed(std::string_view(text).substr(at, piece));
        // The text ends without a newline, so the line holding n is only ended by finish().
        scanner.finish();
        EXPECT_EQ(scanner.value(0), " v ") << piece;
        EXPECT_EQ(scanner.value(1), "x") << piece;
        EXPECT_EQ(scanner.value(2), std::string(254, 'n')) << piece;
    }
}

TEST(ProfileReaderFile, FindsKeysAcrossReadChunks)
{
    CurrentTemporaryDirectory dir;
    // About 20000 lines and a 200000-byte value before k, so lines and values must be carried
    // across read chunks.
    std::string file = "[Other]\n";
    for (int i = 0; i < 20000; ++i)
        file += "key" + std::to_string(i) + "=" + std::string(20, 'x') + "\r\n";
    file += "[R]\r\nlong=" + std::string(200000, 'y') + "\r\nk=found\r\n";
    dir.write("MORKEL.INI", file);
    EXPECT_EQ(lookUp(dir, "R", "k"), "found");
    // The last key of a section that precedes the one asked about above is still found.
    EXPECT_EQ(lookUp(dir, "Other", "key19999"), std::string(20, 'x'));
    // The 200000-byte value still arrives cut to 254 bytes by lookUp's 255-byte buffer.
    EXPECT_EQ(lookUp(dir, "R", "long"), std::string(254, 'y'));
}

} // namespace
