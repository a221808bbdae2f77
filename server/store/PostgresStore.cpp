/*
 * Keeps registrations and their deliveries in PostgreSQL, each operation on a connection taken
 * from connections_. The constructor brings the tables to the latest layout, or for listing only
 * checks that they exist. add sends each field of a whole batch as one text array, and one
 * statement stores the registrations and their deliveries together. Listing reads batches of rows
 * above a given number, capped by a row count and a byte budget, and NUL bytes are swapped with
 * NulStandIn both ways.
 */
#include "server/store/PostgresStore.h"

#include "server/store/PostgresConnectionString.h"
#include "server/store/PostgresSchema.h"
#include "server/store/StoredColumns.h"

#include <algorithm>

namespace {

// PostgreSQL's text holds no NUL; U+FFFF stands for it.
constexpr std::string_view Nul{"\0", 1};
constexpr std::string_view NulStandIn = "\xEF\xBF\xBF";

std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    // The next search starts after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Wraps the word in single quotes for a POSIX shell, closing and reopening them around each quote:
// a'b becomes 'a'\''b'.
std::string shellQuoted(const std::string& word) { return '\'' + replaced(word, "'", "'\\''") + '\''; }

// The values of one field of every registration, as a PostgreSQL array of text.
std::string arrayOf(const std::vector<RegistrationFieldValues>& registrations, std::size_t field)
{
    std::string array = "{";
    for (const RegistrationFieldValues& values : registrations) {
        if (array.size() > 1)
            array += ',';
        // Backslashes are doubled before quotes are escaped, or the backslash put before each
        // quote would be doubled too. Every element is quoted, so an empty value or the word NULL
        // stays text rather than a null element.
        array += '"' + replaced(replaced(replaced(values[field], "\\", "\\\\"), "\"", "\\\""), Nul, NulStandIn) + '"';
    }
    return array + '}';
}

// One statement, so one transaction: the registrations, numbered in the order given, and their deliveries.
std::string insertSql()
{
    std::string arrays;
    for (std::size_t i = 0; i < RegistrationFieldNames.size(); ++i)
        arrays += (i ? ", $" : "$") + std::to_string(i + 1) + "::text[]";
    return "WITH stored AS (INSERT INTO registrations (" + fieldColumns() + ") SELECT * FROM unnest(" + arrays +
           ") RETURNING number) INSERT INTO deliveries (number) SELECT number FROM stored RETURNING number";
}

constexpr int BatchRows = 1000;

// A time as microseconds since the epoch, to which timestamptz keeps it, and a time given so.
std::string microsecondsOf(const std::string& column)
{
    // Whole microseconds, the precision timestamptz keeps; a null column gives a null, which libpq
    // hands back as an empty string.
    return "floor(extract(epoch FROM " + column + ") * 1000000)::bigint";
}

std::string timestampOf(const std::string& parameter)
{
    return "('epoch'::timestamptz + " + parameter + "::bigint * interval '1 microsecond')";
}

std::optional<StoreTime> timeOfMicroseconds(const char* microseconds)
{
    if (!*microseconds)
        return std::nullopt;
    // An empty text is a null, so a delivery never made has no time.
    return StoreTime(std::chrono::microseconds(std::stoll(microseconds)));
}

// The first microsecond at or after the time, if any.
std::optional<std::string> microsecondsFrom(std::optional<StoreTime> time)
{
    if (!time)
        return std::nullopt;
    // Rounding up keeps received >= since exact: a since of 10.0000004 s becomes 10000001 µs, so a
    // row received at 10000000 µs is left out.
    return std::to_string(std::chrono::ceil<std::chrono::microseconds>(*time).time_since_epoch().count());
}

// At most BatchRows registrations numbered above $3, received from microsecond $1 on, numbered $2, as the filter
// asks, and of those only as many as come to `batchBytes`, and one more: the running size before each row says
// where to stop.
std::string selectSql(const ListingFilter& filter, std::size_t batchBytes)
{
    // `before` is the bytes of all earlier rows in the batch. With a budget of 100 and rows of 40,
    // 50, 30 and 20 bytes, `before` is 0, 40, 90 and 120, so three rows come back. The first row
    // always has 0 and is returned when the budget is above zero.
    const std::string size = fieldColumns("octet_length(r.", ")", " + ");
    std::string sql = "SELECT * FROM (SELECT r.number, " + microsecondsOf("r.received") + ", " + fieldColumns("r.") +
                      ", d.state, d.attempts, d.next_attempt, " + microsecondsOf("d.delivered") +
                      ", d.last_error, sum(" + size + ") OVER (ORDER BY r.number) - (" + size +
                      ") AS before FROM registrations r LEFT JOIN deliveries d ON d.number = r.number"
                      " WHERE ($1::bigint IS NULL OR r.received >= " +
                      timestampOf("$1") + ")";
    // A registration with no deliveries row has a null state here and is left out.
    if (filter.undeliveredOnly)
        sql += " AND d.state IN ('due', 'failed')";
    return sql +
           " AND ($2::bigint IS NULL OR r.number = $2::bigint) AND r.number > $3::bigint ORDER BY r.number LIMIT " +
           std::to_string(BatchRows) + ") batch WHERE before < " + std::to_string(batchBytes) + " ORDER BY number";
}

ReceivedRegistration registrationAt(const PGresult* rows, int row)
{
    ReceivedRegistration r;
    r.number = std::stoll(PQgetvalue(rows, row, 0));
    // The columns are number, received, the fields, then state, attempts, next_attempt, delivered
    // and last_error.
    r.received = timeOfMicroseconds(PQgetvalue(rows, row, 1)).value_or(StoreTime());
    for (std::size_t i = 0; i < r.values.size(); ++i)
        r.values[i] = replaced(PQgetvalue(rows, row, int(i + 2)), NulStandIn, Nul);
    const int column = 2 + int(r.values.size());
    // A null state means the LEFT JOIN found no deliveries row, so the registration keeps no
    // delivery.
    if (PQgetisnull(rows, row, column))
        return r;
    r.delivery =
        storedDelivery(PQgetvalue(rows, row, column), std::stoi(PQgetvalue(rows, row, column + 1)),
                       std::stoll(PQgetvalue(rows, row, column + 2)),
                       timeOfMicroseconds(PQgetvalue(rows, row, column + 3)), PQgetvalue(rows, row, column + 4));
    return r;
}

} // namespace

PostgresStore::PostgresStore(const std::string& conninfo, Purpose purpose)
    : name_(shownConnectionString(conninfo)), connections_(conninfo)
{
    // A listing only reads: it neither makes nor upgrades tables, and it refuses a database that
    // has none.
    if (purpose == Purpose::Listing) {
        withConnection("read", [this](const PostgresConnections::Taken& connection) {
            if (postgres_schema::version(connection) == 0)
                throw PostgresFailure{"it holds no registrations yet (a server makes its tables at its first start)"};
        });
        return;
    }
    withConnection("open", [](const PostgresConnections::Taken& connection) { postgres_schema::upgrade(connection); });
    withConnection("write to", [](const PostgresConnections::Taken& connection) {
        // The first column catches a standby, whose transactions are read-only, and the second
        // catches a user without the rights that storing and delivering need.
        const PostgresResult writable = connection.run(
            "SELECT current_setting('transaction_read_only') = 'on', has_table_privilege('registrations', "
            "'INSERT') AND has_table_privilege('deliveries', 'INSERT, UPDATE')");
        if (PQgetvalue(writable.get(), 0, 0)[0] == 't')
            throw PostgresFailure{"the database is read-only"};
        if (PQgetvalue(writable.get(), 0, 1)[0] != 't')
            throw PostgresFailure{"its user may not write registrations and deliveries"};
    });
}

std::vector<long long> PostgresStore::add(const std::vector<RegistrationFieldValues>& registrations)
{
    // Returns without a round trip when there is nothing to store.
    if (registrations.empty())
        return {};
    // Built once, on the first call.
    static const std::string sql = insertSql();
    std::vector<std::optional<std::string>> arrays;
    for (std::size_t field = 0; field < RegistrationFieldNames.size(); ++field)
        arrays.emplace_back(arrayOf(registrations, field));
    return withConnection("write to", [&arrays](const PostgresConnections::Taken& connection) {
        const PostgresResult stored = connection.run(sql, arrays);
        std::vector<long long> numbers;
        for (int row = 0; row < PQntuples(stored.get()); ++row)
            numbers.push_back(std::stoll(PQgetvalue(stored.get(), row, 0)));
        // Sorted ascending, whatever order the rows come back in.
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    });
}

// A statement of its own on a connection given back before the batch is visited.
bool PostgresStore::readListingBatch(const ListingFilter& filter, long long after,
                                     std::vector<ReceivedRegistration>& batch) const
{
    const std::string sql = selectSql(filter, ListingBatchBytes);
    const std::vector<std::optional<std::string>> parameters = {
        microsecondsFrom(filter.since), filter.number ? std::optional(std::to_string(*filter.number)) : std::nullopt,
        std::to_string(after)};
    // The batch may already hold rows, so success is measured against its size before this read.
    const std::size_t before = batch.size();
    withConnection("read", [&](const PostgresConnections::Taken& connection) {
        const PostgresResult rows = connection.run(sql, parameters);
        for (int row = 0; row < PQntuples(rows.get()); ++row)
            batch.push_back(registrationAt(rows.get(), row));
    });
    return batch.size() > before;
}

// A round trip on a connection, which a restart or a broken network fails.
void PostgresStore::check()
{
    withConnection("reach", [](const PostgresConnections::Taken& connection) { connection.run("SELECT 1"); });
}

void PostgresStore::backUpTo(const std::string& path) const
{
    // Always throws: the message carries a pg_dump command with the path and the password-free
    // connection string quoted for a shell.
    throw StoreError("cannot back up " + name_ + " to " + path +
                     ": --backup copies SQLite databases; PostgreSQL's pg_dump copies this one, also while servers "
                     "run, such as: pg_dump --format=custom --file=" +
                     shellQuoted(path) + " --dbname=" + shellQuoted(name_));
}
