#include "registration/ReadOnlyFile.h"
#include "registration/RegistrationFile.h"
#include "tests/support/core/TemporaryDirectory.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Every key with the same value, with long comment lines between them, so that reading takes a while.
std::string version(int number)
{
    std::string file = "[Register]\r\n";
    for (std::string_view key : RegistrationKeys)
        file += "; " + std::string(2000, 'x') + "\r\n" + std::string(key) + "=" + std::to_string(number) + "\r\n";
    return file;
}

// The ways the vendor's software may write a new version: written aside and renamed over the file, or the file
// itself rewritten in place, line by line.
enum class Writing { RenamedOver, InPlace };

bool writeVersion(const CurrentTemporaryDirectory& dir, Writing writing, int number)
{
    const std::filesystem::path file = dir.file("MORKEL.INI");
    if (writing == Writing::InPlace) {
        std::ofstream out(file, std::ios::binary);
        const std::string text = version(number);
        for (std::size_t line = 0, end; line < text.size(); line = end)
            out << text.substr(line, (end = text.find('\n', line) + 1) - line) << std::flush;
        return bool(out);
    }
    const std::filesystem::path aside = dir.file("MORKEL.NEW");
    std::ofstream(aside, std::ios::binary) << version(number);
    // A read holds the file for a moment, which a loaded machine makes longer: only a file held for good fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!MoveFileExW(aside.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING))
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            Sleep(1);
    return true;
}

// Every version has every key.
bool wholeVersion(const RegistrationValues& values)
{
    return !values[0].empty() &&
           std::all_of(values.begin(), values.end(), [&](const std::u16string& value) { return value == values[0]; });
}

// A file rewritten in place is, for a moment, a version written up to some key: its first keys have one value,
// the rest none. Anything else mixes what two versions, or two moments, hold.
bool oneStateOfTheFile(const RegistrationValues& values)
{
    const auto written = std::find(values.begin(), values.end(), u"");
    return std::all_of(values.begin(), written, [&](const std::u16string& value) { return value == values[0]; }) &&
           std::all_of(written, values.end(), [](const std::u16string& value) { return value.empty(); });
}

// kernel32 opens the file anew for each of the eleven keys. While another program writes version after version
// of a large file, every read gives the eleven values of one state of the file: of one version, whole when it
// was renamed over the file, and never of two. A read fails only when the file was rewritten in place under
// every try; the writer never waits more than a moment; and once it is done, the last version is read.
TEST(RegistrationFileOnWindows, EveryReadGivesOneVersionWhileTheFileIsWritten)
{
    for (const Writing writing : {Writing::RenamedOver, Writing::InPlace}) {
        SCOPED_TRACE(writing == Writing::RenamedOver ? "renamed over" : "rewritten in place");
        CurrentTemporaryDirectory dir;
        dir.write("MORKEL.INI", version(0));
        std::atomic<bool> done{false};
        std::atomic<int> blocked{0};
        std::thread writer([&] {
            for (int number = 1; number <= 300; ++number)
                blocked += writeVersion(dir, writing, number) ? 0 : 1;
            done = true;
        });
        int read = 0, mixed = 0, partial = 0, changing = 0;
        while (!done && read + changing < 10000) {
            try {
                const RegistrationValues values = readRegistrationValues();
                mixed += oneStateOfTheFile(values) ? 0 : 1;
                partial += wholeVersion(values) ? 0 : 1;
                ++read;
            } catch (const FileUnreadable&) {
                ++changing;
            }
        }
        writer.join();
        EXPECT_EQ(blocked, 0);
        EXPECT_EQ(mixed, 0) << "of " << read << " reads (" << changing << " failed as the file kept changing)";
        if (writing == Writing::RenamedOver) {
            // A replacement is whole at once, and waits while a read holds the file, so it never fails a read.
            EXPECT_EQ(partial, 0);
            EXPECT_EQ(changing, 0);
            EXPECT_GT(read, 1);
        }
        EXPECT_EQ(readRegistrationValues()[10], u"300");
    }
}

// The program writes nowhere: no copy of the file in the temporary folder, nothing beside the file.
TEST(RegistrationFileOnWindows, WritesNothing)
{
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", "[Register]\r\nTagare=Anna\r\n");
    const std::filesystem::path temporary = dir.file("temp");
    std::filesystem::create_directory(temporary);
    wchar_t previous[MAX_PATH + 1] = L"";
    const bool hadTmp = GetEnvironmentVariableW(L"TMP", previous, MAX_PATH + 1) > 0;
    SetEnvironmentVariableW(L"TMP", temporary.c_str());
    EXPECT_EQ(readRegistrationValues()[0], u"Anna");
    SetEnvironmentVariableW(L"TMP", hadTmp ? previous : nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "MORKEL.INI and temp";
}

// Only a missing file gives empty values; one that is there but cannot be read fails the send.
TEST(RegistrationFileOnWindows, OnlyAMissingFileGivesEmptyValues)
{
    CurrentTemporaryDirectory dir;
    EXPECT_EQ(readRegistrationValues(), RegistrationValues{});
    std::filesystem::create_directory(dir.file("MORKEL.INI"));
    EXPECT_THROW(readRegistrationValues(), FileUnreadable) << "a folder by the name";
}

class HeldByAnotherProgram {
public:
    HeldByAnotherProgram(const std::filesystem::path& file, DWORD sharing)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~HeldByAnotherProgram() { CloseHandle(handle_); }
    HeldByAnotherProgram(const HeldByAnotherProgram&) = delete;
    HeldByAnotherProgram& operator=(const HeldByAnotherProgram&) = delete;
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

TEST(RegistrationFileOnWindows, AFileHeldWithoutSharingFails)
{
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", "[Register]\r\nTagare=Anna\r\n");
    const HeldByAnotherProgram writer(dir.file("MORKEL.INI"), 0);
    ASSERT_NE(writer.handle(), INVALID_HANDLE_VALUE);
    EXPECT_THROW(readRegistrationValues(), FileUnreadable);
}

TEST(RegistrationFileOnWindows, TheFileIsFoundInTheCurrentFolderNotInWindows)
{
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", "[register]\r\nTAGARE = \"Svensson & S\xF6ner\"\r\nOrt=Malm\xF6\r\n");
    const RegistrationValues values = readRegistrationValues();
    EXPECT_EQ(values[0], u"Svensson & Söner");
    EXPECT_EQ(values[5], u"Malmö");
    EXPECT_EQ(values[1], u"");
}

} // namespace
