#include "server/RegistrationStore.h"

#include <sqlite3.h>

#include <memory>

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

constexpr int BusyTimeoutMs = 5000;

std::string quoted(std::string_view name) { return '"' + std::string(name) + '"'; }

std::string createTableSql()
{
    std::string sql = "CREATE TABLE IF NOT EXISTS registrations (number INTEGER PRIMARY KEY, "
                      "received TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))";
    for (const std::string_view name : RegistrationFieldNames)
        sql += ", " + quoted(name) + " TEXT NOT NULL";
    return sql + ")";
}

std::string insertSql()
{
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
    return sql + " FROM registrations ORDER BY number";
}

Statement prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw StoreError(sqlite3_errmsg(db));
    return Statement(raw, &sqlite3_finalize);
}

std::string columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(statement, column))) : std::string();
}

} // namespace

RegistrationStore::RegistrationStore(const std::string& path, Access access)
{
    const int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY
                                                 : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    if (access == Access::ReadWrite)
        execute(createTableSql().c_str());
}

RegistrationStore::~RegistrationStore() { sqlite3_close(db_); }

void RegistrationStore::execute(const char* sql) const
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw StoreError(message);
    }
}

long long RegistrationStore::add(const RegistrationFieldValues& values)
{
    const std::lock_guard lock(mutex_);
    const Statement insert = prepare(db_, insertSql());
    sqlite3_stmt* raw = insert.get();
    for (std::size_t i = 0; i < values.size(); ++i)
        sqlite3_bind_text(raw, int(i + 1), values[i].data(), int(values[i].size()), SQLITE_STATIC);

    execute("BEGIN IMMEDIATE");
    if (sqlite3_step(raw) != SQLITE_DONE || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(raw);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError(message);
    }
    return sqlite3_last_insert_rowid(db_);
}

std::vector<ReceivedRegistration> RegistrationStore::all() const
{
    const std::lock_guard lock(mutex_);
    const Statement select = prepare(db_, selectSql());
    sqlite3_stmt* raw = select.get();

    std::vector<ReceivedRegistration> registrations;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        ReceivedRegistration& r = registrations.emplace_back();
        r.number = sqlite3_column_int64(raw, 0);
        r.received = columnText(raw, 1);
        for (std::size_t i = 0; i < r.values.size(); ++i)
            r.values[i] = columnText(raw, int(i + 2));
    }
    if (step != SQLITE_DONE)
        throw StoreError(sqlite3_errmsg(db_));
    return registrations;
}
