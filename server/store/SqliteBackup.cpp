#include "server/store/SqliteStore.h"

#include "server/store/OwnerOnlyFile.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// One step copies every page under one read transaction, so the copy is of one moment even while the server
// stores registrations. It is written beside the target and renamed onto it, so a failed backup leaves no
// half-written file under the target's name. It is its owner's alone, as the database is.
void SqliteStore::backUpTo(const std::string& path) const
{
    const std::lock_guard lock(mutex_);
    const std::string partial = path + ".partial";
    sqlite3* copy = nullptr;
    const auto fail = [&](const std::string& why) {
        sqlite3_close(copy);
        std::remove(partial.c_str());
        return StoreError("cannot back up " + path_ + " to " + path + ": " + why);
    };
    std::remove(partial.c_str());
    createOwnerOnlyFile(partial);
    if (sqlite3_open_v2(partial.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw fail(copy ? sqlite3_errmsg(copy) : "out of memory");
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_, "main");
    if (!backup)
        throw fail(sqlite3_errmsg(copy));
    const int step = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE)
        throw fail(sqlite3_errstr(step));
    if (sqlite3_exec(copy, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw fail(sqlite3_errmsg(copy));
    if (sqlite3_close(copy) != SQLITE_OK) {
        copy = nullptr;
        throw fail("the copy could not be closed");
    }
    copy = nullptr;
    if (std::rename(partial.c_str(), path.c_str()) != 0)
        throw fail(std::strerror(errno));
}
