#include "registration/RegistrationFile.h"
#include "support/TemporaryDirectory.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

// Every key with the same value, with enough lines between them that reading the file takes a while.
std::string version(int number)
{
    std::string file = "[Register]\r\n";
    for (std::string_view key : RegistrationKeys)
        file += "; " + std::string(2000, 'x') + "\r\n" + std::string(key) + "=" + std::to_string(number) + "\r\n";
    return file;
}

// The other software writes a new version aside and renames it over the file, again and again, while the
// program reads: every read holds the values of one version. Windows refuses to rename over a file while it is
// open, so the writer tries again briefly; the program holds the file only while it copies its bytes, so every
// replacement goes through.
TEST(RegistrationFileOnWindows, ElevenValuesComeFromOneVersionWhileTheFileIsReplaced)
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
    std::optional<RegistrationValues> mixed;
    for (; !done && reads < 10000 && !mixed; ++reads) {
        const RegistrationValues values = readRegistrationValues();
        if (values[0].empty() || std::count(values.begin(), values.end(), values[0]) != int(values.size()))
            mixed = values;
    }
    writer.join();
    EXPECT_EQ(mixed, std::nullopt);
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

TEST(RegistrationFileOnWindows, AFolderNamedLikeTheFileGivesEmptyValues)
{
    CurrentTemporaryDirectory dir;
    std::filesystem::create_directory(dir.file("MORKEL.INI"));
    EXPECT_EQ(readRegistrationValues(), RegistrationValues{});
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
