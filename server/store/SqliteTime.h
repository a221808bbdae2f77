#pragma once

#include "server/store/StoreTime.h"

#include <string>
#include <string_view>

// How an SQLite file keeps when a registration arrived and when it was delivered: text, UTC, "YYYY-MM-DD
// HH:MM:SS", which sorts as the times do. SQLite's own strftime turns whole seconds since the epoch into that
// text and back, so the text is written in one place, the SQL.

// SQL for the text of the seconds bound to parameter ?`parameter`.
std::string sqliteTimeText(int parameter);
// SQL for the seconds since the epoch of the text in `column`; NULL for NULL.
std::string sqliteSecondsOf(std::string_view column);

// A time as those seconds: the whole second it falls in.
long long sqliteSeconds(StoreTime time);
StoreTime timeOfSqliteSeconds(long long seconds);
