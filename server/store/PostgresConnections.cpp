#include "server/store/PostgresConnections.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// Kept for the next use; more than this many at once are closed when given back.
constexpr std::size_t MostIdle = 4;

// Unless the connection string says otherwise: a server that does not answer is given up on within 10 s, and a
// connection over TCP whose peer has gone quiet is found dead within half a minute, not after the system's
// two hours, so that registrations are answered 503 rather than left waiting. Earlier keywords give way to the
// connection string's own.
constexpr std::array<const char*, 8> Keywords = {"connect_timeout",
                                                 "keepalives_idle",
                                                 "keepalives_interval",
                                                 "keepalives_count",
                                                 "tcp_user_timeout",
                                                 "fallback_application_name",
                                                 "dbname",
                                                 nullptr};
constexpr std::array<const char*, 6> Defaults = {"10", "10", "5", "3", "30000", "registration-server"};

// SQLSTATE classes and codes of failures that pass: connection exceptions (08), insufficient resources (53),
// the server shutting down or starting (57P01-57P03), a lock or serialization conflict (55P03, 40001,
// 40P01), and a read-only transaction (25006), as a standby gives until a failover makes it the primary.
bool temporarySqlState(const char* state)
{
    if (!state)
        return false;
    for (const char* prefix : {"08", "53", "57P01", "57P02", "57P03", "55P03", "40001", "40P01", "25006"})
        if (std::strncmp(state, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

} // namespace

PostgresFailure postgresFailure(PGconn* connection, const PGresult* result)
{
    std::string message = result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result)
                          : connection                            ? PQerrorMessage(connection)
                                                                  : "out of memory";
    // Its first line: libpq goes on with guesses at the cause on further lines.
    message.resize(std::min(message.find('\n'), message.size()));
    if (message.starts_with("ERROR:  ") || message.starts_with("FATAL:  "))
        message.erase(0, 8);
    const bool broken = !connection || PQstatus(connection) != CONNECTION_OK;
    return {message, broken || temporarySqlState(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr)};
}

PostgresConnections::PostgresConnections(std::string conninfo) : conninfo_(std::move(conninfo)) {}

PostgresConnections::~PostgresConnections()
{
    for (PGconn* connection : idle_)
        PQfinish(connection);
}

// A connection kept idle learns that the server ended it (a restart, an administrator) only from what waits
// on its socket: that is read first, so that a broken one is replaced before it fails a statement.
PostgresConnections::Taken PostgresConnections::take()
{
    for (;;) {
        PGconn* kept = nullptr;
        {
            const std::lock_guard lock(mutex_);
            if (idle_.empty())
                break;
            kept = idle_.back();
            idle_.pop_back();
            ++inUse_;
        }
        if (PQconsumeInput(kept) == 1 && PQstatus(kept) == CONNECTION_OK && PQtransactionStatus(kept) == PQTRANS_IDLE)
            return Taken(*this, kept);
        dropBroken(kept);
    }
    std::array<const char*, Keywords.size()> values{};
    std::copy(Defaults.begin(), Defaults.end(), values.begin());
    values[Keywords.size() - 2] = conninfo_.c_str();
    PGconn* connection = PQconnectdbParams(Keywords.data(), values.data(), 1);
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        PostgresFailure failure = postgresFailure(connection, nullptr);
        failure.temporary = true;
        PQfinish(connection);
        throw failure;
    }
    // Notices ("already exists, skipping") are not the log's: libpq would write them to standard error.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    {
        const std::lock_guard lock(mutex_);
        ++inUse_;
        if (broken_ > 0) {
            --broken_;
            ++reconnects_;
        }
    }
    return Taken(*this, connection);
}

ConnectionPoolFigures PostgresConnections::figures() const
{
    const std::lock_guard lock(mutex_);
    return {static_cast<long long>(idle_.size()), inUse_, reconnects_};
}

void PostgresConnections::dropBroken(PGconn* connection)
{
    PQfinish(connection);
    const std::lock_guard lock(mutex_);
    --inUse_;
    ++broken_;
}

void PostgresConnections::giveBack(PGconn* connection)
{
    if (PQstatus(connection) != CONNECTION_OK)
        return dropBroken(connection);
    {
        const std::lock_guard lock(mutex_);
        --inUse_;
        if (PQtransactionStatus(connection) == PQTRANS_IDLE && idle_.size() < MostIdle) {
            idle_.push_back(connection);
            return;
        }
    }
    PQfinish(connection);
}

PostgresConnections::Taken::~Taken()
{
    if (connection_)
        owner_->giveBack(connection_);
}

PostgresConnections::Taken::Taken(Taken&& other) noexcept
    : owner_(other.owner_), connection_(std::exchange(other.connection_, nullptr))
{
}

PostgresResult PostgresConnections::Taken::run(std::string_view sql,
                                               const std::vector<std::optional<std::string>>& parameters,
                                               ExecStatusType expected) const
{
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& parameter : parameters) {
        values.push_back(parameter ? parameter->c_str() : nullptr);
        lengths.push_back(parameter ? int(parameter->size()) : 0);
    }
    return run(sql, int(values.size()), values.data(), lengths.data(), expected);
}

PostgresResult PostgresConnections::Taken::run(std::string_view sql, int count, const char* const* values,
                                               const int* lengths, ExecStatusType expected) const
{
    // Without parameters, by the simple protocol, which takes several statements at once.
    const std::string text(sql);
    PostgresResult result(count == 0
                              ? PQexec(connection_, text.c_str())
                              : PQexecParams(connection_, text.c_str(), count, nullptr, values, lengths, nullptr, 0),
                          PQclear);
    if (PQresultStatus(result.get()) != expected)
        throw postgresFailure(connection_, result.get());
    return result;
}
