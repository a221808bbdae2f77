// The deliveries side of SqliteStore: which registration is due to be handed on, and what came of it.
#include "server/store/SqliteStatement.h"
#include "server/store/SqliteStore.h"
#include "server/store/SqliteTime.h"
#include "server/store/StoredColumns.h"

#include <sqlite3.h>

namespace {

// The one integer a query gives, or nothing for NULL; throws through `failure` when the query fails.
template <typename Failure>
std::optional<long long> integerOf(sqlite3* db, const std::string& sql, std::initializer_list<SqlValue> values,
                                   const Failure& failure)
{
    // Each caller holds mutex_ for the whole query.
    const Statement query = prepare(db, sql);
    if (!query)
        throw failure("read");
    bindAll(query.get(), values);
    const int step = sqlite3_step(query.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        throw failure("read");
    // min() over no rows still yields one row holding NULL, so both an empty result and that NULL
    // give nothing.
    if (step == SQLITE_DONE || sqlite3_column_type(query.get(), 0) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(query.get(), 0);
}

} // namespace

std::optional<long long> SqliteStore::dueDelivery(StoreTime now) const
{
    const std::lock_guard lock(mutex_);
    return integerOf(db_, "SELECT min(number) FROM deliveries WHERE state = 'due' AND next_attempt <= ?1",
                     {storedMilliseconds(now)}, [this](const char* what) { return failure(what); });
}

std::optional<StoreTime> SqliteStore::nextDeliveryTime() const
{
    const std::lock_guard lock(mutex_);
    const auto next = integerOf(db_, "SELECT min(next_attempt) FROM deliveries WHERE state = 'due'", {},
                                [this](const char* what) { return failure(what); });
    // next_attempt is kept as milliseconds; only 'due' rows count, so failed and delivered ones
    // never set the time.
    return next ? std::optional(timeOfStoredMilliseconds(*next)) : std::nullopt;
}

namespace {

// Gives -1 when the statement cannot be prepared or run, and otherwise the rows it changed, taken
// from the connection's last statement while the caller's lock keeps other statements off it.
int changed(sqlite3* db, const std::string& sql, std::initializer_list<SqlValue> values)
{
    const Statement change = prepare(db, sql);
    if (!change)
        return -1;
    bindAll(change.get(), values);
    return sqlite3_step(change.get()) == SQLITE_DONE ? sqlite3_changes(db) : -1;
}

} // namespace

// One server stores into the file, so what it takes nobody else holds meanwhile: the time it is held until
// is not kept.
std::optional<long long> SqliteStore::claimDueDelivery(StoreTime now, StoreTime)
{
    const std::lock_guard lock(mutex_);
    const auto number = integerOf(db_, "SELECT min(number) FROM deliveries WHERE state = 'due' AND next_attempt <= ?1",
                                  {storedMilliseconds(now)}, [this](const char* what) { return failure(what); });
    // The select and the update run under the same lock, so no other call on this store comes
    // between them; the row stays 'due' and its next_attempt unchanged.
    if (number && changed(db_, "UPDATE deliveries SET attempts = attempts + 1 WHERE number = ?1", {*number}) < 0)
        throw failure("write to");
    return number;
}

void SqliteStore::deliverySucceeded(long long number)
{
    const std::lock_guard lock(mutex_);
    // The delivered time is bound as parameter 2 in the form sqliteTimeText(2) reads.
    if (changed(db_,
                "UPDATE deliveries SET state = 'delivered', last_error = '', delivered = " + sqliteTimeText(2) +
                    " WHERE number = ?1",
                {number, sqliteSeconds(std::chrono::system_clock::now())}) < 0)
        throw failure("write to");
}

void SqliteStore::deliveryPostponed(long long number, StoreTime until, const std::string& error)
{
    const std::lock_guard lock(mutex_);
    if (changed(db_, "UPDATE deliveries SET next_attempt = ?2, last_error = ?3 WHERE number = ?1",
                {number, storedMilliseconds(until), error}) < 0)
        throw failure("write to");
}

void SqliteStore::deliveryFailed(long long number, const std::string& error)
{
    const std::lock_guard lock(mutex_);
    // Once 'failed', the row is skipped by dueDelivery, claimDueDelivery and nextDeliveryTime
    // until redeliver makes it due again.
    if (changed(db_, "UPDATE deliveries SET state = 'failed', last_error = ?2 WHERE number = ?1", {number, error}) < 0)
        throw failure("write to");
}

int SqliteStore::redeliver(std::optional<long long> number)
{
    const std::lock_guard lock(mutex_);
    // When hasDeliveries() is false, no update runs and the count is 0.
    if (!hasDeliveries())
        return 0;
    // A given number is made due whatever state it is in, and yields 0 if no such row exists; with
    // no number, only failed rows change.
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

DeliveryFigures SqliteStore::deliveryFigures() const
{
    const std::lock_guard lock(mutex_);
    if (!hasDeliveries())
        return {};
    // Each count reads a partial index of its state only; the oldest due is the lowest number due.
    const Statement query =
        prepare(db_, "SELECT (SELECT count(*) FROM deliveries WHERE state = 'due'), "
                     "(SELECT count(*) FROM deliveries WHERE state = 'failed'), "
                     "coalesce(unixepoch('now') - unixepoch((SELECT received FROM registrations WHERE number = "
                     "(SELECT min(number) FROM deliveries INDEXED BY deliveries_due WHERE state = 'due'))), 0)");
    // coalesce gives 0 when nothing is due; otherwise the age is whole seconds, e.g. 90 for a
    // registration received 90 seconds ago.
    if (!query || sqlite3_step(query.get()) != SQLITE_ROW)
        throw failure("read");
    return {sqlite3_column_int64(query.get(), 0), sqlite3_column_int64(query.get(), 1),
            sqlite3_column_double(query.get(), 2)};
}
