#include "server/store/PostgresStore.h"

#include "server/store/EmailAddress.h"
#include "server/store/PostgresSchema.h"
#include "server/store/StoredTime.h"

#include <algorithm>
#include <chrono>

namespace {

// PostgreSQL's text holds no NUL; U+FFFF stands for it.
constexpr std::string_view Nul{"\0", 1};
constexpr std::string_view NulStandIn = "\xEF\xBF\xBF";

std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string shellQuoted(const std::string& word) { return '\'' + replaced(word, "'", "'\\''") + '\''; }

// The values of one field of every registration, as a PostgreSQL array of text.
std::string arrayOf(const std::vector<RegistrationFieldValues>& registrations, std::size_t field)
{
    std::string array = "{";
    for (const RegistrationFieldValues& values : registrations) {
        if (array.size() > 1)
            array += ',';
        array += '"' + replaced(replaced(replaced(values[field], "\\", "\\\\"), "\"", "\\\""), Nul, NulStandIn) + '"';
    }
    return array + '}';
}

// One statement, so one transaction: the registrations, numbered in the order given, and their deliveries.
std::string insertSql()
{
    std::string columns, arrays;
    for (std::size_t i = 0; i < RegistrationFieldNames.size(); ++i) {
        columns += (i ? ", \"" : "\"") + std::string(RegistrationFieldNames[i]) + '"';
        arrays += (i ? ", $" : "$") + std::to_string(i + 1) + "::text[]";
    }
    return "WITH stored AS (INSERT INTO registrations (" + columns + ") SELECT * FROM unnest(" + arrays +
           ") RETURNING number) INSERT INTO deliveries (number) SELECT number FROM stored RETURNING number";
}

constexpr std::size_t BatchBytes = 4 * 1024 * 1024;
constexpr int BatchRows = 1000;

// A time as whole seconds since the epoch, shown as every store shows it (storedTime).
std::string secondsOf(const std::string& column) { return "floor(extract(epoch FROM " + column + "))::bigint"; }

std::string shownTime(const char* seconds)
{
    return *seconds ? storedTime(std::chrono::sys_seconds(std::chrono::seconds(std::stoll(seconds)))) : "";
}

// At most BatchRows registrations from number $3 on, and of those only as many as come to BatchBytes, and one
// more: the running size before each row says where to stop.
std::string selectSql(const ListingFilter& filter)
{
    std::string values, size;
    for (std::size_t i = 0; i < RegistrationFieldNames.size(); ++i) {
        const std::string column = "r.\"" + std::string(RegistrationFieldNames[i]) + '"';
        values += ", " + column;
        size += (i ? " + octet_length(" : "octet_length(") + column + ')';
    }
    std::string sql = "SELECT * FROM (SELECT r.number, " + secondsOf("r.received") + values +
                      ", d.state, d.attempts, CASE WHEN d.state = 'due' AND d.next_attempt > 0 THEN d.next_attempt / "
                      "1000 END, " +
                      secondsOf("d.delivered") + ", d.last_error, sum(" + size + ") OVER (ORDER BY r.number) - (" +
                      size +
                      ") AS before FROM registrations r LEFT JOIN deliveries d ON d.number = r.number"
                      " WHERE ($1::text IS NULL OR r.received >= $1::timestamp AT TIME ZONE 'UTC')";
    if (filter.undeliveredOnly)
        sql += " AND d.state IN ('due', 'failed')";
    return sql +
           " AND ($2::bigint IS NULL OR r.number = $2::bigint) AND r.number > $3::bigint ORDER BY r.number LIMIT " +
           std::to_string(BatchRows) + ") batch WHERE before < " + std::to_string(BatchBytes) + " ORDER BY number";
}

Delivery::State stateOf(std::string_view name)
{
    if (name == "delivered")
        return Delivery::State::Delivered;
    return name == "failed" ? Delivery::State::Failed : Delivery::State::Due;
}

ReceivedRegistration registrationAt(const PGresult* rows, int row)
{
    ReceivedRegistration r;
    r.number = std::stoll(PQgetvalue(rows, row, 0));
    r.received = shownTime(PQgetvalue(rows, row, 1));
    for (std::size_t i = 0; i < r.values.size(); ++i)
        r.values[i] = replaced(PQgetvalue(rows, row, int(i + 2)), NulStandIn, Nul);
    const int column = 2 + int(r.values.size());
    if (PQgetisnull(rows, row, column))
        return r;
    r.delivery = Delivery{stateOf(PQgetvalue(rows, row, column)), std::stoi(PQgetvalue(rows, row, column + 1)),
                          shownTime(PQgetvalue(rows, row, column + 3)), shownTime(PQgetvalue(rows, row, column + 2)),
                          PQgetvalue(rows, row, column + 4)};
    return r;
}

} // namespace

PostgresStore::PostgresStore(const std::string& conninfo, Purpose purpose)
    : name_(shownDatabase(conninfo)), connections_(conninfo)
{
    if (purpose == Purpose::Listing) {
        withConnection("read", [this](const PostgresConnections::Taken& connection) {
            if (postgres_schema::version(connection) == 0)
                throw PostgresFailure{"it holds no registrations yet (a server makes its tables at its first start)"};
        });
        return;
    }
    withConnection("open", [](const PostgresConnections::Taken& connection) { postgres_schema::upgrade(connection); });
    withConnection("write to", [](const PostgresConnections::Taken& connection) {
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
    if (registrations.empty())
        return {};
    static const std::string sql = insertSql();
    std::vector<std::optional<std::string>> arrays;
    for (std::size_t field = 0; field < RegistrationFieldNames.size(); ++field)
        arrays.emplace_back(arrayOf(registrations, field));
    return withConnection("write to", [&arrays](const PostgresConnections::Taken& connection) {
        const PostgresResult stored = connection.run(sql, arrays);
        std::vector<long long> numbers;
        for (int row = 0; row < PQntuples(stored.get()); ++row)
            numbers.push_back(std::stoll(PQgetvalue(stored.get(), row, 0)));
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    });
}

// In batches of a few MiB, each read by a statement of its own and visited after it has ended, so that a reader
// that takes its time (a listing in a pager) holds neither a transaction nor a connection meanwhile.
// Registrations are never changed once stored, so the batches together are every registration there was when
// the listing began, and perhaps some that came after.
void PostgresStore::each(const ListingFilter& filter,
                         const std::function<void(const ReceivedRegistration&)>& visit) const
{
    const std::string sql = selectSql(filter);
    std::vector<std::optional<std::string>> parameters = {
        filter.since.empty() ? std::nullopt : std::optional(filter.since),
        filter.number ? std::optional(std::to_string(*filter.number)) : std::nullopt, "0"};
    std::vector<ReceivedRegistration> batch;
    for (;;) {
        batch.clear();
        withConnection("read", [&](const PostgresConnections::Taken& connection) {
            const PostgresResult rows = connection.run(sql, parameters);
            for (int row = 0; row < PQntuples(rows.get()); ++row)
                batch.push_back(registrationAt(rows.get(), row));
        });
        for (const ReceivedRegistration& r : batch)
            if (filter.email.empty() || sameEmailAddress(r.email(), filter.email))
                visit(r);
        if (batch.empty())
            return;
        parameters[2] = std::to_string(batch.back().number);
    }
}

// A round trip on a connection, which a restart or a broken network fails.
void PostgresStore::check()
{
    withConnection("reach", [](const PostgresConnections::Taken& connection) { connection.run("SELECT 1"); });
}

void PostgresStore::backUpTo(const std::string& path) const
{
    throw StoreError("cannot back up " + name_ + " to " + path +
                     ": --backup copies SQLite databases; PostgreSQL's pg_dump copies this one, also while servers "
                     "run, such as: pg_dump --format=custom --file=" +
                     shellQuoted(path) + " --dbname=" + shellQuoted(name_));
}
