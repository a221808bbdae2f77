#pragma once

#include "server/store/PostgresConnections.h"

// The store's tables in a PostgreSQL database, and the version of their layout in schema_version, so that a
// later version of the server can change them where they stand. The twelve fields are text as they arrived;
// `received` and `delivered` are timestamptz; next_attempt and claimed_until are milliseconds since the epoch,
// as the servers' clocks give them. A delivery claimed by a server is not claimed by another before
// claimed_until, however its server fares.
namespace postgres_schema {

constexpr int Latest = 2;

// Brings the tables to the latest layout, making them in an empty database: one server at a time, however
// many start together. Throws PostgresFailure; a database of a later layout is refused.
void upgrade(const PostgresConnections::Taken& connection);

// The layout the database holds; 0 before a server has made the tables.
int version(const PostgresConnections::Taken& connection);

} // namespace postgres_schema
