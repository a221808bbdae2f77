/*
 * Builds the SQL that turns bound epoch seconds into the stored UTC text and back, and converts
 * StoreTime to and from whole seconds.
 */
#include "server/store/SqliteTime.h"

std::string sqliteTimeText(int parameter)
{
    return "strftime('%Y-%m-%d %H:%M:%S', ?" + std::to_string(parameter) + ", 'unixepoch')";
}

std::string sqliteSecondsOf(std::string_view column)
{
    return "CAST(strftime('%s', " + std::string(column) + ") AS INTEGER)";
}

long long sqliteSeconds(StoreTime time)
{
    // Floors, so 12:00:00.9 is stored as 12:00:00.
    return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

StoreTime timeOfSqliteSeconds(long long seconds) { return StoreTime(std::chrono::seconds(seconds)); }
