// The erasing side of PostgresStore: registrations removed on request or once kept long enough.
#include "server/store/PostgresStore.h"

namespace {

std::string arrayOf(const std::vector<long long>& numbers)
{
    std::string array = "{";
    for (const long long number : numbers)
        array += (array.size() > 1 ? "," : "") + std::to_string(number);
    return array + '}';
}

} // namespace

// One statement, in a transaction that waits for rows another holds as long as SQLite's busy timeout, then
// gives up. A server running a delivery meanwhile writes its outcome to no row.
int PostgresStore::erase(const std::vector<long long>& numbers)
{
    return withConnection("erase from", [&numbers](const PostgresConnections::Taken& connection) {
        connection.run("BEGIN", {}, PGRES_COMMAND_OK);
        try {
            connection.run("SET LOCAL lock_timeout = '5s'", {}, PGRES_COMMAND_OK);
            const PostgresResult erased =
                connection.run("WITH undelivered AS (DELETE FROM deliveries WHERE number = ANY($1::bigint[])) "
                               "DELETE FROM registrations WHERE number = ANY($1::bigint[]) RETURNING number",
                               {arrayOf(numbers)});
            connection.run("COMMIT", {}, PGRES_COMMAND_OK);
            return PQntuples(erased.get());
        } catch (const PostgresFailure&) {
            PQclear(PQexec(connection.get(), "ROLLBACK"));
            throw;
        }
    });
}

std::vector<long long> PostgresStore::settledBefore(std::chrono::system_clock::time_point before, int most) const
{
    const auto seconds = std::chrono::duration<double>(before.time_since_epoch()).count();
    return withConnection("read", [&](const PostgresConnections::Taken& connection) {
        const PostgresResult rows = connection.run(
            "SELECT number FROM deliveries WHERE (state = 'delivered' AND delivered < to_timestamp($1::float8)) OR "
            "(state = 'failed' AND failed < to_timestamp($1::float8)) ORDER BY number LIMIT $2::int",
            {std::to_string(seconds), std::to_string(most)});
        std::vector<long long> numbers;
        for (int row = 0; row < PQntuples(rows.get()); ++row)
            numbers.push_back(std::stoll(PQgetvalue(rows.get(), row, 0)));
        return numbers;
    });
}
