// The erasing side of SqliteStore: registrations removed on request or once kept long enough, and their bytes
// removed from the file and its log.
#include "server/store/SqliteStatement.h"
#include "server/store/SqliteStore.h"
#include "server/store/SqliteTime.h"

#include <sqlite3.h>

#include <thread>

int SqliteStore::erase(const std::vector<long long>& numbers)
{
    const std::lock_guard lock(mutex_);
    const bool deliveries = hasDeliveries();
    const Statement registration = prepare(db_, "DELETE FROM registrations WHERE number = ?1");
    const Statement delivery = prepare(db_, deliveries ? "DELETE FROM deliveries WHERE number = ?1" : "SELECT ?1");
    if (!registration || !delivery)
        throw failure("erase from");
    execute("BEGIN IMMEDIATE", "erase from");
    int erased = 0;
    bool done = true;
    for (const long long number : numbers) {
        bindAll(delivery.get(), {number});
        bindAll(registration.get(), {number});
        const int step = sqlite3_step(delivery.get());
        done = (step == SQLITE_DONE || step == SQLITE_ROW) && sqlite3_step(registration.get()) == SQLITE_DONE;
        if (!done)
            break;
        erased += sqlite3_changes(db_);
        sqlite3_reset(delivery.get());
        sqlite3_reset(registration.get());
    }
    if (!done || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const StoreError error = failure("erase from");
        sqlite3_reset(delivery.get());
        sqlite3_reset(registration.get());
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw error;
    }
    return erased;
}

// secure_delete has zeroed a deleted row where it stood, but the log holds the pages as they were before, and
// a page that the b-tree rebuilt earlier (rebuildPage leaves its free space as it was) may hold an old copy of
// the row. VACUUM writes every page anew from the rows there are; the checkpoint writes the log into the file
// and truncates it to nothing. Each waits for the other connections' transactions, as long as the busy timeout.
void SqliteStore::dropErasedBytes(Scrub scrub)
{
    constexpr int Tries = 6;
    const std::lock_guard lock(mutex_);
    for (int tried = 1;; ++tried) {
        const bool vacuumed =
            scrub == Scrub::Log || sqlite3_exec(db_, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (vacuumed &&
            sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK)
            return;
        const int code = sqlite3_extended_errcode(db_) & 0xFF;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || tried == Tries)
            throw StoreError(std::string("cannot ") + (vacuumed ? "checkpoint " : "vacuum ") + path_ + ": " +
                                 sqlite3_errmsg(db_),
                             true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<long long> SqliteStore::settledBefore(std::chrono::system_clock::time_point before, int most) const
{
    const std::lock_guard lock(mutex_);
    const std::string before1 = sqliteTimeText(1);
    const Statement query =
        prepare(db_, "SELECT number FROM deliveries WHERE (state = 'delivered' AND delivered < " + before1 +
                         ") OR (state = 'failed' AND failed < " + before1 + ") ORDER BY number LIMIT ?2");
    if (!query)
        throw failure("read");
    bindAll(query.get(), {sqliteSeconds(before), most});
    std::vector<long long> numbers;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW)
        numbers.push_back(sqlite3_column_int64(query.get(), 0));
    if (step != SQLITE_DONE)
        throw failure("read");
    return numbers;
}
