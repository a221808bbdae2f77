// The deliveries side of PostgresStore: which registration a server is to hand on, and what came of it.
#include "server/store/PostgresStore.h"

#include "server/store/StoredColumns.h"

namespace {

std::optional<long long> integerIn(const PostgresResult& result)
{
    if (PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0))
        return std::nullopt;
    return std::stoll(PQgetvalue(result.get(), 0, 0));
}

} // namespace

// Due, and held by no claim that is still running.
std::optional<long long> PostgresStore::dueDelivery(StoreTime now) const
{
    return withConnection("read", [now = storedMilliseconds(now)](const PostgresConnections::Taken& connection) {
        return integerIn(connection.run("SELECT min(number) FROM deliveries WHERE state = 'due' AND "
                                        "next_attempt <= $1::bigint AND claimed_until <= $1::bigint",
                                        {std::to_string(now)}));
    });
}

// The claim is the row's claimed_until, written in the same statement that finds the row; SKIP LOCKED passes
// over a row that another server is claiming at this moment, rather than waiting for it and then finding it
// taken.
std::optional<long long> PostgresStore::claimDueDelivery(StoreTime now, StoreTime heldUntil)
{
    return withConnection("write to", [&](const PostgresConnections::Taken& connection) {
        return integerIn(connection.run(
            "UPDATE deliveries SET attempts = attempts + 1, claimed_until = $2::bigint WHERE number = "
            "(SELECT number FROM deliveries WHERE state = 'due' AND next_attempt <= $1::bigint AND "
            "claimed_until <= $1::bigint ORDER BY number LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING number",
            {std::to_string(storedMilliseconds(now)), std::to_string(storedMilliseconds(heldUntil))}));
    });
}

std::optional<StoreTime> PostgresStore::nextDeliveryTime() const
{
    const auto next = withConnection("read", [](const PostgresConnections::Taken& connection) {
        return integerIn(
            connection.run("SELECT min(greatest(next_attempt, claimed_until)) FROM deliveries WHERE state = 'due'"));
    });
    return next ? std::optional(timeOfStoredMilliseconds(*next)) : std::nullopt;
}

void PostgresStore::change(const char* sql, const std::vector<std::optional<std::string>>& parameters)
{
    withConnection("write to", [&](const PostgresConnections::Taken& connection) {
        connection.run(sql, parameters, PGRES_COMMAND_OK);
    });
}

void PostgresStore::deliverySucceeded(long long number)
{
    change("UPDATE deliveries SET state = 'delivered', last_error = '', delivered = now(), claimed_until = 0 "
           "WHERE number = $1::bigint",
           {std::to_string(number)});
}

void PostgresStore::deliveryPostponed(long long number, StoreTime until, const std::string& error)
{
    change("UPDATE deliveries SET next_attempt = $2::bigint, last_error = $3, claimed_until = 0 "
           "WHERE number = $1::bigint",
           {std::to_string(number), std::to_string(storedMilliseconds(until)), error});
}

void PostgresStore::deliveryFailed(long long number, const std::string& error)
{
    change("UPDATE deliveries SET state = 'failed', last_error = $2, claimed_until = 0 WHERE number = $1::bigint",
           {std::to_string(number), error});
}

int PostgresStore::redeliver(std::optional<long long> number)
{
    return withConnection("write to", [&](const PostgresConnections::Taken& connection) {
        const PostgresResult changed =
            number ? connection.run("UPDATE deliveries SET state = 'due', next_attempt = 0 WHERE number = $1::bigint",
                                    {std::to_string(*number)}, PGRES_COMMAND_OK)
                   : connection.run("UPDATE deliveries SET state = 'due', next_attempt = 0 WHERE state = 'failed'", {},
                                    PGRES_COMMAND_OK);
        return std::stoi(PQcmdTuples(changed.get()));
    });
}

DeliveryFigures PostgresStore::deliveryFigures() const
{
    return withConnection("read", [](const PostgresConnections::Taken& connection) {
        // Each count reads a partial index of its state only; the oldest due is the lowest number due.
        const PostgresResult result =
            connection.run("SELECT (SELECT count(*) FROM deliveries WHERE state = 'due'), "
                           "(SELECT count(*) FROM deliveries WHERE state = 'failed'), "
                           "coalesce(extract(epoch FROM now() - (SELECT received FROM registrations WHERE number = "
                           "(SELECT min(number) FROM deliveries WHERE state = 'due'))), 0)");
        return DeliveryFigures{std::stoll(PQgetvalue(result.get(), 0, 0)), std::stoll(PQgetvalue(result.get(), 0, 1)),
                               std::stod(PQgetvalue(result.get(), 0, 2))};
    });
}
