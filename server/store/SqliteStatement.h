#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <variant>

// A prepared statement that finalizes itself, and the values bound to it.
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;
using SqlValue = std::variant<long long, std::string>;

Statement prepare(sqlite3* db, const std::string& sql);
// Binds copies of the values to ?1, ?2, …
void bindAll(sqlite3_stmt* statement, std::initializer_list<SqlValue> values);
std::string columnText(sqlite3_stmt* statement, int column);
