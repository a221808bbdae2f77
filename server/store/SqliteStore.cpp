#include "server/store/SqliteStore.h"

#include "server/store/OwnerOnlyFile.h"
#include "server/store/SqliteStatement.h"
#include "server/store/SqliteTime.h"
#include "server/store/StoredColumns.h"

namespace {

std::string createRegistrationsSql()
{
    return "CREATE TABLE IF NOT EXISTS registrations (number INTEGER PRIMARY KEY, received TEXT NOT NULL, " +
           fieldColumns("", " TEXT NOT NULL") + ")";
}

// A registration's duty to be delivered, written with it. next_attempt is in milliseconds since the epoch.
constexpr const char* CreateDeliveriesSql =
    "CREATE TABLE IF NOT EXISTS deliveries (number INTEGER PRIMARY KEY REFERENCES registrations, "
    "state TEXT NOT NULL DEFAULT 'due', attempts INTEGER NOT NULL DEFAULT 0, "
    "next_attempt INTEGER NOT NULL DEFAULT 0, delivered TEXT, last_error TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS deliveries_due ON deliveries (next_attempt) WHERE state = 'due';"
    // The failed ones counted for the metrics without reading every delivery.
    "CREATE INDEX IF NOT EXISTS deliveries_failed ON deliveries (number) WHERE state = 'failed'";

std::string insertSql()
{
    std::string placeholders = sqliteTimeText(1);
    for (std::size_t i = 0; i < RegistrationFieldNames.size(); ++i)
        placeholders += ", ?" + std::to_string(i + 2);
    return "INSERT INTO registrations (received, " + fieldColumns() + ") VALUES (" + placeholders + ")";
}

// The registrations numbered above ?3, received from the second ?1 on, numbered ?2, as the filter asks. A file
// written before registrations were delivered has no deliveries table until a server opens it.
std::string selectSql(const ListingFilter& filter, bool withDeliveries)
{
    std::string sql = "SELECT r.number, " + sqliteSecondsOf("r.received") + ", " + fieldColumns("r.");
    sql += withDeliveries ? ", d.state, d.attempts, d.next_attempt, " + sqliteSecondsOf("d.delivered") +
                                ", d.last_error FROM registrations r LEFT JOIN deliveries d ON d.number = r.number"
                          : ", NULL, 0, 0, NULL, NULL FROM registrations r";
    sql += " WHERE r.number > ?3";
    if (filter.since)
        sql += " AND r.received >= " + sqliteTimeText(1);
    if (filter.undeliveredOnly)
        sql += withDeliveries ? " AND d.state IN ('due', 'failed')" : " AND 0";
    if (filter.number)
        sql += " AND r.number = ?2";
    return sql + " ORDER BY r.number";
}

std::optional<StoreTime> timeAt(sqlite3_stmt* row, int column)
{
    if (sqlite3_column_type(row, column) == SQLITE_NULL)
        return std::nullopt;
    return timeOfSqliteSeconds(sqlite3_column_int64(row, column));
}

std::optional<Delivery> deliveryAt(sqlite3_stmt* row, int column)
{
    if (sqlite3_column_type(row, column) == SQLITE_NULL)
        return std::nullopt;
    return storedDelivery(columnText(row, column), sqlite3_column_int(row, column + 1),
                          sqlite3_column_int64(row, column + 2), timeAt(row, column + 3), columnText(row, column + 4));
}

// A locked or busy database, and a disk that is full, let a write through once they have passed.
bool isForNow(int code)
{
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
        return true;
    default:
        return false;
    }
}

} // namespace

SqliteStore::SqliteStore(const std::string& path, Purpose purpose, std::chrono::milliseconds busyTimeout) : path_(path)
{
    const int flags = purpose == Purpose::Storing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
    if (purpose == Purpose::Storing && !path.empty() && path != ":memory:")
        createOwnerOnlyFile(path);
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, int(busyTimeout.count()));
    if (purpose == Purpose::Listing)
        return;
    try {
        execute("SELECT count(*) FROM sqlite_master", "open");
        checkWritable();
        createTables();
    } catch (const StoreError&) {
        sqlite3_close(db_);
        throw;
    }
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

StoreError SqliteStore::failure(const std::string& what) const
{
    const std::string start = "cannot " + what + ' ' + path_ + ": ";
    switch (sqlite3_extended_errcode(db_)) {
    case SQLITE_READONLY_ROLLBACK:
        return StoreError(start + "a write was interrupted, and undoing it needs the right to write to the file");
    case SQLITE_READONLY_DIRECTORY:
    case SQLITE_CANTOPEN_NOTEMPDIR:
        return StoreError("cannot write to " + path_ +
                          ": its folder is read-only, and writing needs a journal file beside it");
    default:
        return StoreError(start + sqlite3_errmsg(db_), isForNow(sqlite3_extended_errcode(db_)));
    }
}

void SqliteStore::execute(const char* sql, const char* what) const
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw failure(what);
}

// A write that is rolled back: it needs what storing a registration needs, the file and a journal beside it.
void SqliteStore::checkWritable() const
{
    if (sqlite3_db_readonly(db_, "main") == 1)
        throw StoreError("cannot write to " + path_ + ": the file is read-only");
    execute("BEGIN IMMEDIATE", "write to");
    if (sqlite3_exec(db_, "CREATE TABLE write_check (x)", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const StoreError error = failure("write to");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw error;
    }
    execute("ROLLBACK", "write to");
}

// Takes the write lock and lets it go at once, as storing would take it.
void SqliteStore::check()
{
    const std::lock_guard lock(mutex_);
    execute("BEGIN IMMEDIATE", "write to");
    execute("ROLLBACK", "write to");
}

// The log beside the file takes the writes, so readers keep their view of the file while registrations are
// stored; each commit reaches the disk before it returns.
void SqliteStore::createTables() const
{
    const Statement mode = prepare(db_, "PRAGMA journal_mode = WAL");
    if (!mode || sqlite3_step(mode.get()) != SQLITE_ROW)
        throw failure("open");
    if (columnText(mode.get(), 0) != "wal")
        throw StoreError("cannot write to " + path_ +
                         ": its folder is read-only, and writing needs a journal file beside it");
    execute("PRAGMA synchronous = FULL", "open");
    execute(createRegistrationsSql().c_str(), "open");
    execute(CreateDeliveriesSql, "open");
}

std::vector<long long> SqliteStore::add(const std::vector<RegistrationFieldValues>& registrations)
{
    const std::lock_guard lock(mutex_);
    const Statement insert = prepare(db_, insertSql());
    const Statement duty = prepare(db_, "INSERT INTO deliveries (number) VALUES (?)");
    if (!insert || !duty)
        throw failure("write to");
    execute("BEGIN IMMEDIATE", "write to");
    std::vector<long long> numbers;
    bool stored = true;
    const long long received = sqliteSeconds(std::chrono::system_clock::now());
    for (const RegistrationFieldValues& values : registrations) {
        sqlite3_reset(insert.get());
        sqlite3_reset(duty.get());
        sqlite3_bind_int64(insert.get(), 1, received);
        for (std::size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(insert.get(), int(i + 2), values[i].data(), int(values[i].size()), SQLITE_STATIC);
        stored = sqlite3_step(insert.get()) == SQLITE_DONE;
        if (!stored)
            break;
        numbers.push_back(sqlite3_last_insert_rowid(db_));
        sqlite3_bind_int64(duty.get(), 1, numbers.back());
        stored = sqlite3_step(duty.get()) == SQLITE_DONE;
        if (!stored)
            break;
    }
    if (!stored || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const StoreError error = failure("write to");
        sqlite3_reset(insert.get());
        sqlite3_reset(duty.get());
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw error;
    }
    return numbers;
}

bool SqliteStore::hasDeliveries() const
{
    const Statement table = prepare(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'deliveries'");
    const int step = table ? sqlite3_step(table.get()) : SQLITE_ERROR;
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        throw failure("read");
    return step == SQLITE_ROW;
}

// One read transaction, which ends before the batch is visited: the log beside the file is not kept growing
// behind a reader that takes its time.
bool SqliteStore::readListingBatch(const ListingFilter& filter, long long after,
                                   std::vector<ReceivedRegistration>& batch) const
{
    constexpr int DeliveryColumn = 2 + int(RegistrationFieldNames.size());
    const std::lock_guard lock(mutex_);
    const Statement select = prepare(db_, selectSql(filter, hasDeliveries()));
    sqlite3_stmt* raw = select.get();
    if (!raw)
        throw failure("read");
    // A registration's time is kept to the second below it: the first second at or after `since` takes it.
    const long long since = filter.since ? sqliteSeconds(std::chrono::ceil<std::chrono::seconds>(*filter.since)) : 0;
    bindAll(raw, {since, filter.number.value_or(0), after});
    std::size_t bytes = 0;
    int step = SQLITE_ROW;
    while (bytes < ListingBatchBytes && (step = sqlite3_step(raw)) == SQLITE_ROW) {
        ReceivedRegistration& r = batch.emplace_back();
        r.number = sqlite3_column_int64(raw, 0);
        r.received = timeOfSqliteSeconds(sqlite3_column_int64(raw, 1));
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            r.values[i] = columnText(raw, int(i + 2));
            bytes += r.values[i].size();
        }
        r.delivery = deliveryAt(raw, DeliveryColumn);
    }
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        throw failure("read");
    return step == SQLITE_ROW;
}
