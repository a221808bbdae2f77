// The PostgreSQL server the tests start for themselves: it answers on its socket, under both forms of a
// connection string, refuses connections while stopped and keeps what was committed across a restart.
#include "tests/support/postgres/PostgresCluster.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

Connection connect(const std::string& conninfo) { return {PQconnectdb(conninfo.c_str()), PQfinish}; }

// The first value of the query's answer, or the error.
std::string answer(PGconn* connection, const char* sql)
{
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection, sql), PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK)
        return "";
    if (status != PGRES_TUPLES_OK)
        return PQresultErrorMessage(result.get());
    return PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "no row";
}

TEST(PostgresCluster, AnswersOnItsSocketAndKeepsWhatWasCommittedAcrossARestart)
{
    PostgresCluster cluster;
    const std::string database = cluster.createDatabase("kund");
    {
        const Connection connection = connect(database);
        ASSERT_EQ(PQstatus(connection.get()), CONNECTION_OK) << PQerrorMessage(connection.get());
        EXPECT_EQ(answer(connection.get(), "SELECT current_database()"), "kund");
        EXPECT_EQ(answer(connection.get(), "CREATE TABLE kept (value text)"), "");
        EXPECT_EQ(answer(connection.get(), "INSERT INTO kept VALUES ('Åsa')"), "");
    }
    const Connection byUri = connect(cluster.uri("kund"));
    ASSERT_EQ(PQstatus(byUri.get()), CONNECTION_OK) << PQerrorMessage(byUri.get());

    cluster.stop();
    EXPECT_FALSE(cluster.running());
    EXPECT_EQ(PQping(database.c_str()), PQPING_NO_RESPONSE);
    EXPECT_NE(answer(byUri.get(), "SELECT 1"), "1");

    cluster.start();
    const Connection again = connect(database);
    ASSERT_EQ(PQstatus(again.get()), CONNECTION_OK) << PQerrorMessage(again.get());
    EXPECT_EQ(answer(again.get(), "SELECT value FROM kept"), "Åsa");
}

} // namespace
