#include "server/store/PostgresSchema.h"

#include "server/store/StoredColumns.h"

#include <string>

namespace {

std::string firstLayout()
{
    return "CREATE TABLE registrations (number bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
           "received timestamptz NOT NULL DEFAULT now(), " +
           fieldColumns("", " text NOT NULL") +
           ");"
           "CREATE TABLE deliveries (number bigint PRIMARY KEY REFERENCES registrations, "
           "state text NOT NULL DEFAULT 'due' CHECK (state IN ('due', 'delivered', 'failed')), "
           "attempts integer NOT NULL DEFAULT 0, next_attempt bigint NOT NULL DEFAULT 0, "
           "claimed_until bigint NOT NULL DEFAULT 0, delivered timestamptz, "
           "last_error text NOT NULL DEFAULT '');"
           "CREATE INDEX deliveries_due ON deliveries (number) WHERE state = 'due'";
}

// What takes layout n - 1 to layout n, at index n - 1. A later layout adds its step here.
const std::string Steps[postgres_schema::Latest] = {
    firstLayout(),
    // The failed deliveries counted for the metrics without reading every delivery.
    "CREATE INDEX deliveries_failed ON deliveries (number) WHERE state = 'failed'",
};

// Taken by the transaction that looks at the layout and changes it, so that servers starting together wait
// for one another rather than make the same table twice.
constexpr const char* LayoutLock = "SELECT pg_advisory_xact_lock(4711004)";

} // namespace

namespace postgres_schema {

int version(const PostgresConnections::Taken& connection)
{
    const PostgresResult found = connection.run("SELECT to_regclass('schema_version') IS NOT NULL");
    if (PQgetvalue(found.get(), 0, 0)[0] != 't')
        return 0;
    const PostgresResult version = connection.run("SELECT coalesce(max(version), 0) FROM schema_version");
    return std::stoi(PQgetvalue(version.get(), 0, 0));
}

void upgrade(const PostgresConnections::Taken& connection)
{
    connection.run("BEGIN", {}, PGRES_COMMAND_OK);
    try {
        connection.run(LayoutLock);
        connection.run("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)", {}, PGRES_COMMAND_OK);
        const int found = version(connection);
        if (found > Latest)
            throw PostgresFailure{"its tables are of a later version of registration-server (layout " +
                                      std::to_string(found) + "; this one knows up to " + std::to_string(Latest) + ")",
                                  false};
        for (int next = found + 1; next <= Latest; ++next)
            connection.run(Steps[next - 1], {}, PGRES_COMMAND_OK);
        if (found < Latest)
            connection.run("DELETE FROM schema_version; INSERT INTO schema_version VALUES (" + std::to_string(Latest) +
                               ")",
                           {}, PGRES_COMMAND_OK);
        connection.run("COMMIT", {}, PGRES_COMMAND_OK);
    } catch (const PostgresFailure&) {
        PQclear(PQexec(connection.get(), "ROLLBACK"));
        throw;
    }
}

} // namespace postgres_schema
