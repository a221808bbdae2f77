/*
 * Wraps the SQLite C calls the stores repeat: preparing a statement that finalizes itself, binding
 * values in order, and reading a column as a string.
 */
#include "server/store/SqliteStatement.h"

Statement prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* raw = nullptr;
    // On failure SQLite leaves raw null, giving an empty Statement that callers test; an empty
    // unique_ptr never calls its deleter.
    sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    return Statement(raw, &sqlite3_finalize);
}

void bindAll(sqlite3_stmt* statement, std::initializer_list<SqlValue> values)
{
    int index = 1;
    for (const SqlValue& value : values) {
        if (const auto* number = std::get_if<long long>(&value))
            sqlite3_bind_int64(statement, index++, *number);
        else {
            const auto& text = std::get<std::string>(value);
            // SQLITE_TRANSIENT makes SQLite copy the text, because the list's strings may be gone
            // before the statement runs.
            sqlite3_bind_text(statement, index++, text.data(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
}

std::string columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // An SQL NULL gives an empty string; the byte count keeps any embedded NUL.
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(statement, column))) : std::string();
}
