// The registrations are customers' personal data: every file the server writes them into is its owner's
// alone, whatever the umask of whoever started it.
#include "tests/server/ServerProgram.h"
#include "tests/support/core/TemporaryDirectory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace server_program;

namespace {

// The permission bits of `path` in octal, as ls and chmod write them; "none" when there is no such file.
std::string modeOf(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return "none";
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", unsigned(status.st_mode & 07777));
    return octal;
}

// The umask of a root shell on Debian, which leaves new files readable by everyone; the old one afterwards.
class UnderUmask0022 : public testing::Test {
protected:
    UnderUmask0022() : old_(umask(022)) {}
    ~UnderUmask0022() override { umask(old_); }

private:
    mode_t old_;
};

TEST_F(UnderUmask0022, ANewDatabaseAndItsLogFilesAreTheOwnersAlone)
{
    CurrentTemporaryDirectory dir;
    const ServerProcess server = startServerProcess("r.db");
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(post(server.port, "Åsa Öberg AB"), 200);

    for (const char* file : {"r.db", "r.db-wal", "r.db-shm"})
        EXPECT_EQ(modeOf(file), "0600") << file;
}

TEST_F(UnderUmask0022, ABackupIsTheOwnersAlone)
{
    CurrentTemporaryDirectory dir;
    {
        const ServerProcess server = startServerProcess("r.db");
        ASSERT_NE(server.port, 0);
        ASSERT_EQ(post(server.port, "Åsa Öberg AB"), 200);
    }
    const ChildEnded backup = runToEnd(ServerProgram, {"--backup", "kopia.db", "--db", "r.db"});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_EQ(modeOf("kopia.db"), "0600");
}

// A database the vendor made, or gave other permissions, keeps them: the server changes no existing file.
TEST_F(UnderUmask0022, AnExistingDatabaseKeepsItsPermissions)
{
    CurrentTemporaryDirectory dir;
    {
        const ServerProcess server = startServerProcess("r.db");
        ASSERT_NE(server.port, 0);
    }
    std::filesystem::permissions("r.db", std::filesystem::perms(0640));
    const ServerProcess server = startServerProcess("r.db");
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(post(server.port, "Åsa Öberg AB"), 200);
    EXPECT_EQ(modeOf("r.db"), "0640");
}

} // namespace
