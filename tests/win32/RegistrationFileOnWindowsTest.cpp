#include "registration/ReadOnlyFile.h"
#include "registration/RegistrationFile.h"
#include "tests/support/TemporaryDirectory.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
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

// Windows refuses to rename a new version over the file while the program has it open. The program holds
// it only while it copies the bytes, not while kernel32 reads the eleven values, so even with a large file
// being read again and again, a writer that tries again for a moment gets every version in.
TEST(RegistrationFileOnWindows, AReplacementGoesThroughWhileALargeFileIsRead)
{
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", version(0));
    std::atomic<bool> done{false};
    std::atomic<int> blocked{0};
    std::thread writer([&] {
        const std::filesystem::path aside = dir.file("MORKEL.NEW");
        const std::filesystem::path file = dir.file("MORKEL.INI");
        for (int number = 1; number <= 300; ++number) {
            std::ofstream(aside, std::ios::binary) << version(number);
            bool replaced = false;
            for (int attempt = 0; !replaced && attempt < 200; ++attempt)
                replaced = MoveFileExW(aside.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) || (Sleep(1), false);
            blocked += replaced ? 0 : 1;
        }
        done = true;
    });
    int reads = 0;
    for (; !done && reads < 10000; ++reads)
        readRegistrationValues();
    writer.join();
    EXPECT_EQ(blocked, 0);
    EXPECT_GT(reads, 1);
}

TEST(RegistrationFileOnWindows, LeavesNoCopyBehind)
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
