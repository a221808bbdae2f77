/*
 * Feeds the real window registration files that are missing, unreadable, huge, binary or oddly
 * encoded. For each one, a send must either post exactly the body built from the expected values,
 * or fail with the failure line and send nothing. Each FileCase builds its file in a fresh
 * temporary directory. RegistrationFileOnDisk::send then drives a window against a loopback server
 * that always answers 200 and records the caption and status. A second test checks that a
 * successful send leaves the file's bytes, its modification time and the directory's contents
 * unchanged.
 */
#include "registration/RegistrationBody.h"
#include "tests/support/core/CaseName.h"
#include "tests/support/core/FailureLine.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/core/WithoutPermissionOverride.h"
#include "tests/support/http/LoopbackServer.h"
#include "tests/support/qt/WindowDriver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>

using namespace Qt::StringLiterals;
using namespace std::string_literals;

namespace {

const QString Email = u"kund@exempel.se"_s;
constexpr std::size_t MiB = 1024 * 1024;

// Writes a little-endian byte order mark, then each UTF-16 code unit low byte first; a character
// outside the BMP is already two units in QString, so its surrogate pair is written as two units.
std::string utf16LeWithBom(const QString& text)
{
    std::string bytes = "\xFF\xFE";
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

// Fills size bytes from a Mersenne Twister, keeping the low eight bits of each draw.
std::string randomBytes(std::size_t size)
{
    std::mt19937 random(4); // a fixed seed keeps the file the same on every run
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = char(random() & 0xFF);
    return bytes;
}

// Puts the registration first, then appends sections of 1000 lines of 66 bytes each until the size
// reaches 50 MiB. That is about 795 sections, since 52,428,800 / 66,000 ≈ 794.4. Their Nyckel keys
// must leave the expected values at Tagare and Ort only.
std::string fiftyMegabytes()
{
    std::string file = "[Register]\r\nTagare=Anna\r\nOrt=Lund\r\n";
    const std::string line = "Nyckel=" + std::string(57, 'v') + "\r\n";
    for (int section = 0; file.size() < 50 * MiB; ++section) {
        file += "[Sektion" + std::to_string(section) + "]\r\n";
        for (int i = 0; i < 1000; ++i)
            file += line;
    }
    return file;
}

// 9999 sections, Sektion0 to Sektion9998, each set Tagare=fel, and Register comes last. The
// expected Tagare is therefore Sist, so a Tagare outside Register must not count.
std::string tenThousandSections()
{
    std::string file;
    for (int i = 0; i < 9999; ++i)
        file += "[Sektion" + std::to_string(i) + "]\nTagare=fel\n";
    return file + "[Register]\nTagare=Sist\n";
}

// Each pair puts its text, as UTF-16, at the slot its Key numbers; slots not named keep what a
// default RegistrationValues holds.
RegistrationValues valuesWith(std::initializer_list<std::pair<int, QString>> set)
{
    RegistrationValues values;
    for (const auto& [index, text] : set)
        values[std::size_t(index)] = text.toStdU16String();
    return values;
}

// Numbers the value slots in the order the keys are listed, Tagare at 0 and Dealer at 10.
enum Key { Tagare, Date, Adr1, Adr2, Postnr, Ort, Orgnr, Tel, Fax, Kontakt, Dealer };

struct FileCase {
    const char* what;
    std::function<void(const CurrentTemporaryDirectory&)> make;
    std::optional<RegistrationValues> values; // none: the send fails and nothing is sent
    // Set only for the case whose file exists but may not be read; the test then sends with the
    // permission override dropped.
    bool denyReading = false;
};

// Lets googletest print a case by its description rather than by its members.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.what; }

// Captures the bytes by value, so the case table keeps them until the case runs.
auto file(std::string bytes)
{
    return [bytes = std::move(bytes)](const CurrentTemporaryDirectory& dir) { dir.write("MORKEL.INI", bytes); };
}

// The expectations pin the reading rules. A Tagare longer than 254 characters is cut to 254, and a
// key-less line of a mebibyte is skipped. A value ends at its first NUL, and a key containing or
// starting with NUL is dropped. A lone CR ends a line. Each line is read as UTF-8 when it is valid
// and otherwise byte by byte as windows-1252, so \x85 becomes an ellipsis.
const FileCase Cases[] = {
    {"no file", [](const CurrentTemporaryDirectory&) {}, RegistrationValues{}},
    // A file that is there but cannot be read is no empty registration.
    {"directory",
     [](const CurrentTemporaryDirectory& dir) { std::filesystem::create_directory(dir.file("MORKEL.INI")); },
     std::nullopt},
    {"FIFO", [](const CurrentTemporaryDirectory& dir) { ::mkfifo(dir.file("MORKEL.INI").c_str(), 0600); },
     std::nullopt},
    {"no read permission",
     [](const CurrentTemporaryDirectory& dir) {
         dir.write("MORKEL.INI", "[Register]\nTagare=Hemlig\n");
         // With no permission bits left, the test below must prove the file really cannot be
         // opened before the window tries.
         std::filesystem::permissions(dir.file("MORKEL.INI"), std::filesystem::perms::none);
     },
     std::nullopt, true},
    // A regular file whose reading fails: the program's own memory from address 0, which is never mapped.
    {"read error",
     [](const CurrentTemporaryDirectory& dir) {
         std::filesystem::create_symlink("/proc/self/mem", dir.file("MORKEL.INI"));
     },
     std::nullopt},
    {"50 MB", [](const CurrentTemporaryDirectory& dir) { dir.write("MORKEL.INI", fiftyMegabytes()); },
     valuesWith({{Tagare, u"Anna"_s}, {Ort, u"Lund"_s}})},
    {"random bytes", file(randomBytes(MiB)), RegistrationValues{}},
    {"NUL bytes",
     file("[Register]\r\nTagare=Anna\0Berg\r\nOrt=Lund\r\n\0Tel=1\r\nFax\0=2\r\n"s + std::string(1000, '\0')),
     valuesWith({{Tagare, u"Anna"_s}, {Ort, u"Lund"_s}})},
    {"only NUL bytes", file(std::string(MiB, '\0')), RegistrationValues{}},
    {"64 MiB line of NUL bytes before the section",
     file(std::string(64 * MiB, '\0') + "\r\n[Register]\r\nTagare=Anna\r\n"), valuesWith({{Tagare, u"Anna"_s}})},
    {"1 MB line",
     file("[Register]\r\nTagare=" + std::string(MiB, 'x') + "\r\nOrt=Lund\r\n" + std::string(MiB, 'y') +
          "\r\nTel=08\r\n"),
     valuesWith({{Tagare, QString(254, u'x')}, {Ort, u"Lund"_s}, {Tel, u"08"_s}})},
    {"10,000 sections", [](const CurrentTemporaryDirectory& dir) { dir.write("MORKEL.INI", tenThousandSections()); },
     valuesWith({{Tagare, u"Sist"_s}})},
    {"CR-only line ends", file("[Register]\rTagare=Anna\rOrt=Lund\r\rDealer=Ek\r"),
     valuesWith({{Tagare, u"Anna"_s}, {Ort, u"Lund"_s}, {Dealer, u"Ek"_s}})},
    {"UTF-16LE with BOM",
     file(utf16LeWithBom(u"[Register]\r\nTagare=Жанна Иванова\r\nOrt=東京\r\n"
                         "Kontakt=Ελένη 😀\r\n"_s)),
     valuesWith({{Tagare, u"Жанна Иванова"_s}, {Ort, u"東京"_s}, {Kontakt, u"Ελένη 😀"_s}})},
    {"mixed encodings", file("[Register]\r\nTagare=Malm\xC3\xB6\r\nOrt=Malm\xF6\r\nKontakt=\xC3\x85sa \xD6\r\n"),
     valuesWith({{Tagare, u"Malmö"_s}, {Ort, u"Malmö"_s}, {Kontakt, u"Ã…sa Ö"_s}})},
};

// The real window sends to a server of the test's own, in a directory of its own.
class RegistrationFileOnDisk : public testing::Test {
protected:
    void send()
    {
        WindowDriver window(QString::fromStdString(server_.host()));
        window.send(Email);
        caption_ = window.caption();
        status_ = window.status();
    }

    CurrentTemporaryDirectory dir_;
    // Every connection gets 200 with body Tack, so a send that reaches the server always succeeds;
    // a failing case proves nothing reached it by the connection count.
    LoopbackServer server_{LoopbackServer::answering(200, "text/plain", "Tack")};
    QString caption_;
    QString status_;
};

class HostileRegistrationFile : public RegistrationFileOnDisk, public testing::WithParamInterface<FileCase> {};

TEST_P(HostileRegistrationFile, GivesDefinedValuesOrAFailureThatSendsNothing)
{
    const FileCase& c = GetParam();
    c.make(dir_);
    if (c.denyReading) {
        // Within this scope the open below must fail with EACCES, showing the case denies reading
        // for the process as it runs the send.
        const WithoutPermissionOverride asUser;
        const int fd = ::open(dir_.file("MORKEL.INI").c_str(), O_RDONLY);
        ASSERT_LT(fd, 0) << "the file is still readable";
        ASSERT_EQ(errno, EACCES);
        send();
    } else {
        send();
    }
    if (!c.values) {
        // A failed read must end the status in the failure line, leave the button's caption as
        // Skicka!, and open no connection.
        EXPECT_TRUE(status_.endsWith(u"\r\n"_s + QString::fromUtf16(FailureLine.data(), FailureLine.size())))
            << status_.toStdString();
        EXPECT_EQ(caption_, u"Skicka!"_s);
        EXPECT_EQ(server_.connections(), 0) << "something was sent";
        return;
    }
    EXPECT_TRUE(status_.endsWith(u"\r\nTack"_s)) << status_.toStdString();
    EXPECT_EQ(caption_, u"Ok"_s);
    ASSERT_EQ(server_.requests().size(), 1u);
    // The body must equal what buildRegistrationBody makes from the expected values and the email,
    // so reading and encoding are checked together.
    EXPECT_EQ(LoopbackServer::bodyOf(server_.requests().front()),
              buildRegistrationBody(*c.values, Email.toStdU16String()));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRegistrationFile, testing::ValuesIn(Cases),
                         [](const auto& param) { return caseName(param.param.what); });

TEST_F(RegistrationFileOnDisk, SendLeavesTheFileAndTheDirectoryAsTheyWere)
{
    const std::string bytes = "[Register]\r\nTagare=Anna\r\nOrt=Malm\xF6\r\n";
    dir_.write("MORKEL.INI", bytes);
    // Sets both access and modification times to a fixed past instant; any write to the file would
    // move the modification time away from it.
    const timespec past[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.file("MORKEL.INI").c_str(), past, 0), 0);

    send();
    ASSERT_EQ(caption_, u"Ok"_s);

    struct stat after {};
    ASSERT_EQ(::stat(dir_.file("MORKEL.INI").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, past[1].tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, past[1].tv_nsec);
    std::ifstream in(dir_.file("MORKEL.INI"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    // Only MORKEL.INI may remain, so no temporary or backup file was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << "a file was written";
}

} // namespace
