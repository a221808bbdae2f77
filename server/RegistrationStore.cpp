/*
 * Opens an SQLite file of registrations and stores and reads its rows. On a Storing open it
 * creates a table with one text column per registration field and proves that a write can go
 * through. Every piece of SQL is built from RegistrationFieldNames, so column order, placeholder
 * order and binding index i + 1 for value i always agree. Each public call takes the mutex and
 * prepares its statement afresh. Failures become StoreError through failure(), which reads the
 * connection's latest error code.
 */
#include "server/RegistrationStore.h"

#include <sqlite3.h>

#include <memory>

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// How long a statement waits for another connection to release its lock before failing with
// SQLITE_BUSY.
constexpr int BusyTimeoutMs = 5000;

// Double quotes make each field name an identifier, so a name that is an SQL keyword or holds a
// space still works as a column name.
std::string quoted(std::string_view name) { return '"' + std::string(name) + '"'; }

std::string createTableSql()
{
    // IF NOT EXISTS lets a Storing open of an existing file keep its rows. SQLite fills received
    // at insert time, in UTC, as text whose order sorts as time does.
    std::string sql = "CREATE TABLE IF NOT EXISTS registrations (number INTEGER PRIMARY KEY, "
                      "received TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))";
    for (const std::string_view name : RegistrationFieldNames)
        sql += ", " + quoted(name) + " TEXT NOT NULL";
    return sql + ")";
}

std::string insertSql()
{
    // Columns and placeholders grow in the same loop, so the i-th "?" always belongs to the i-th
    // field name.
    std::string columns, placeholders;
    for (const std::string_view name : RegistrationFieldNames) {
        columns += (columns.empty() ? "" : ", ") + quoted(name);
        placeholders += placeholders.empty() ? "?" : ", ?";
    }
    return "INSERT INTO registrations (" + columns + ") VALUES (" + placeholders + ")";
}

std::string selectSql()
{
    std::string sql = "SELECT number, received";
    for (const std::string_view name : RegistrationFieldNames)
        sql += ", " + quoted(name);
    // The bound lower limit is compared as text against received, so "" takes every row.
    return sql + " FROM registrations WHERE received >= ?1 ORDER BY number";
}

Statement prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* raw = nullptr;
    // A failed prepare leaves raw null; callers test the pointer and ask failure() for the reason.
    sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    return Statement(raw, &sqlite3_finalize);
}

std::string columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // A NULL column gives an empty string; taking the byte count keeps any zero bytes inside the
    // text.
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(statement, column))) : std::string();
}

} // namespace

RegistrationStore::RegistrationStore(const std::string& path, Purpose purpose) : path_(path)
{
    // Listing leaves out CREATE, so a wrong path fails instead of leaving a new empty file behind.
    const int flags = purpose == Purpose::Storing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 usually returns a handle even when it fails, holding the error text;
        // only a null handle means none could be allocated. The handle is closed either way.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    // A listing needs neither the table created nor a write tried.
    if (purpose == Purpose::Listing)
        return;
    try {
        execute(createTableSql().c_str(), "open");
        checkWritable();
    } catch (const StoreError&) {
        // The destructor does not run when a constructor throws, so the connection is closed here
        // before the error goes on.
        sqlite3_close(db_);
        throw;
    }
}

RegistrationStore::~RegistrationStore() { sqlite3_close(db_); }

StoreError RegistrationStore::failure(const std::string& what) const
{
    const std::string start = "cannot " + what + ' ' + path_ + ": ";
    // The two read-only cases are told in terms of what a write needs; any other code uses
    // SQLite's own message.
    switch (sqlite3_extended_errcode(db_)) {
    case SQLITE_READONLY_ROLLBACK:
        return StoreError(start + "a write was interrupted, and undoing it needs the right to write to the file");
    case SQLITE_READONLY_DIRECTORY:
        return StoreError(start + "its folder is read-only, and writing needs a journal file beside it");
    default:
        return StoreError(start + sqlite3_errmsg(db_));
    }
}

void RegistrationStore::execute(const char* sql, const char* what) const
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw failure(what);
}

// A write that is rolled back: it needs what storing a registration needs, the file and a journal beside it.
void RegistrationStore::checkWritable() const
{
    if (sqlite3_db_readonly(db_, "main") == 1)
        throw StoreError("cannot write to " + path_ + ": the file is read-only");
    // BEGIN IMMEDIATE takes the write lock at once, so a file that cannot be locked for writing
    // fails here, after the busy timeout.
    execute("BEGIN IMMEDIATE", "write to");
    if (sqlite3_exec(db_, "CREATE TABLE write_check (x)", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The error is read before ROLLBACK, which would replace the connection's last error.
        const StoreError error = failure("write to");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw error;
    }
    execute("ROLLBACK", "write to");
}

long long RegistrationStore::add(const RegistrationFieldValues& values)
{
    const std::lock_guard lock(mutex_);
    // The statement is prepared on each call and finalized when insert goes out of scope.
    const Statement insert = prepare(db_, insertSql());
    sqlite3_stmt* raw = insert.get();
    if (!raw)
        throw failure("write to");
    for (std::size_t i = 0; i < values.size(); ++i)
        sqlite3_bind_text(raw, int(i + 1), values[i].data(), int(values[i].size()), SQLITE_STATIC);

    execute("BEGIN IMMEDIATE", "write to");
    // A failed COMMIT is rolled back too, so no half-stored row is left. The statement is reset
    // first, so it is no longer running when ROLLBACK comes.
    if (sqlite3_step(raw) != SQLITE_DONE || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const StoreError error = failure("write to");
        sqlite3_reset(raw);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw error;
    }
    // number is the INTEGER PRIMARY KEY, so the last row id is the new registration's number. The
    // mutex keeps another add from running between the insert and this read.
    return sqlite3_last_insert_rowid(db_);
}

std::vector<ReceivedRegistration> RegistrationStore::all() const
{
    std::vector<ReceivedRegistration> registrations;
    each("", [&registrations](const ReceivedRegistration& r) { registrations.push_back(r); });
    return registrations;
}

void RegistrationStore::each(const std::string& since,
                             const std::function<void(const ReceivedRegistration&)>& visit) const
{
    const std::lock_guard lock(mutex_);
    const Statement select = prepare(db_, selectSql());
    sqlite3_stmt* raw = select.get();
    if (!raw)
        throw failure("read");
    sqlite3_bind_text(raw, 1, since.data(), int(since.size()), SQLITE_STATIC);

    ReceivedRegistration r;
    int step = SQLITE_ROW;
    // r is reused for every row, and each column is overwritten. visit gets a reference that the
    // next row changes, so it must copy what it keeps, as all() does.
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        r.number = sqlite3_column_int64(raw, 0);
        r.received = columnText(raw, 1);
        for (std::size_t i = 0; i < r.values.size(); ++i)
            r.values[i] = columnText(raw, int(i + 2));
        visit(r);
    }
    // Any end other than SQLITE_DONE is an error part way through, and the rows already visited
    // stay visited.
    if (step != SQLITE_DONE)
        throw failure("read");
}
