// The deliveries side of RegistrationStore: which registration is due to be handed on, and what came of it.
#include "server/RegistrationStore.h"
#include "server/SqliteStatement.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The one integer a query gives, or nothing for NULL; throws through `failure` when the query fails.
template <typename Failure>
std::optional<long long> integerOf(sqlite3* db, const std::string& sql, std::initializer_list<SqlValue> values,
                                   const Failure& failure)
{
    const Statement query = prepare(db, sql);
    if (!query)
        throw failure("read");
    bindAll(query.get(), values);
    // min() over no rows still yields one row holding NULL, so "none" comes back as nullopt and
    // not as an error. A step that fails also gives nullopt.
    if (sqlite3_step(query.get()) != SQLITE_ROW || sqlite3_column_type(query.get(), 0) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(query.get(), 0);
}

} // namespace

std::optional<long long> RegistrationStore::dueDelivery(StoreTime now) const
{
    const std::lock_guard lock(mutex_);
    // min(number) picks the oldest registration whose attempt time has come; next_attempt and now
    // are both in milliseconds.
    return integerOf(db_, "SELECT min(number) FROM deliveries WHERE state = 'due' AND next_attempt <= ?1", {now},
                     [this](const char* what) { return failure(what); });
}

std::optional<StoreTime> RegistrationStore::nextDeliveryTime() const
{
    const std::lock_guard lock(mutex_);
    // The earliest next_attempt of any due delivery, including one already past.
    return integerOf(db_, "SELECT min(next_attempt) FROM deliveries WHERE state = 'due'", {},
                     [this](const char* what) { return failure(what); });
}

namespace {

int changed(sqlite3* db, const std::string& sql, std::initializer_list<SqlValue> values)
{
    const Statement change = prepare(db, sql);
    if (!change)
        return -1;
    bindAll(change.get(), values);
    // Returns -1 when preparing or stepping fails, so callers can tell a failure from 0 rows
    // changed; sqlite3_changes counts the rows of this statement alone.
    return sqlite3_step(change.get()) == SQLITE_DONE ? sqlite3_changes(db) : -1;
}

} // namespace

void RegistrationStore::deliveryStarted(long long number)
{
    const std::lock_guard lock(mutex_);
    // Counts one more attempt. A number with no delivery row changes nothing and is not an error.
    if (changed(db_, "UPDATE deliveries SET attempts = attempts + 1 WHERE number = ?1", {number}) < 0)
        throw failure("write to");
}

void RegistrationStore::deliverySucceeded(long long number)
{
    const std::lock_guard lock(mutex_);
    // SQLite stamps delivered in UTC, and the last error is cleared.
    if (changed(db_,
                "UPDATE deliveries SET state = 'delivered', last_error = '', "
                "delivered = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE number = ?1",
                {number}) < 0)
        throw failure("write to");
}

void RegistrationStore::deliveryPostponed(long long number, StoreTime until, const std::string& error)
{
    const std::lock_guard lock(mutex_);
    // state stays 'due'; only the time it next falls due and the reason change.
    if (changed(db_, "UPDATE deliveries SET next_attempt = ?2, last_error = ?3 WHERE number = ?1",
                {number, until, error}) < 0)
        throw failure("write to");
}

void RegistrationStore::deliveryFailed(long long number, const std::string& error)
{
    const std::lock_guard lock(mutex_);
    if (changed(db_, "UPDATE deliveries SET state = 'failed', last_error = ?2 WHERE number = ?1", {number, error}) < 0)
        throw failure("write to");
}

int RegistrationStore::redeliver(std::optional<long long> number)
{
    const std::lock_guard lock(mutex_);
    // With no deliveries there is nothing to make due, so 0 is returned without touching the
    // table.
    if (!hasDeliveries())
        return 0;
    const int count =
        number ? changed(db_, "UPDATE deliveries SET state = 'due', next_attempt = 0 WHERE number = ?1", {*number})
               : changed(db_,
                         "UPDATE deliveries SET state = 'due', next_attempt = 0 "
                         "WHERE state = 'failed'",
                         {});
    if (count < 0)
        throw failure("write to");
    return count;
}

// One step copies every page under one read transaction, so the copy is of one moment even while the server
// stores registrations. It is written beside the target and renamed onto it, so a failed backup leaves no
// half-written file under the target's name.
void RegistrationStore::backUpTo(const std::string& path) const
{
    const std::lock_guard lock(mutex_);
    const std::string partial = path + ".partial";
    sqlite3* copy = nullptr;
    const auto fail = [&](const std::string& why) {
        sqlite3_close(copy);
        std::remove(partial.c_str());
        return StoreError("cannot back up " + path_ + " to " + path + ": " + why);
    };
    // A partial file left by an earlier failed backup is removed first, so the copy starts from an
    // empty file.
    std::remove(partial.c_str());
    if (sqlite3_open_v2(partial.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw fail(copy ? sqlite3_errmsg(copy) : "out of memory");
    // Both connections are copied at their "main" database; the source's lock keeps other calls
    // from using db_ meanwhile.
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_, "main");
    if (!backup)
        throw fail(sqlite3_errmsg(copy));
    // A page count of -1 copies every page in this one step.
    const int step = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE)
        throw fail(sqlite3_errstr(step));
    // The copy takes over the source's write-ahead-log mode; switching to DELETE folds the log
    // into the file itself.
    if (sqlite3_exec(copy, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw fail(sqlite3_errmsg(copy));
    if (sqlite3_close(copy) != SQLITE_OK) {
        // copy is cleared before fail runs, so the failed handle is not closed a second time.
        copy = nullptr;
        throw fail("the copy could not be closed");
    }
    copy = nullptr;
    // Only a copy that was fully written and closed takes the target's name; the error text comes
    // from errno as rename left it.
    if (std::rename(partial.c_str(), path.c_str()) != 0)
        throw fail(std::strerror(errno));
}
