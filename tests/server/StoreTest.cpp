// What every store does, whatever database it keeps the registrations in: each case runs against an SQLite
// file and against a PostgreSQL database of a server the tests start.
#include "server/listing/Listing.h"
#include "server/listing/ListingTime.h"
#include "server/store/OpenStore.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/postgres/PostgresCluster.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono;

// A database of one kind, and what a test needs beyond the store: setting, with the database's own SQL, when a
// registration arrived and was delivered, since the store takes the time of its clock.
class Database {
public:
    // Virtual, so the Store fixture can own either kind through a unique_ptr<Database>.
    virtual ~Database() = default;
    // As --db takes it.
    virtual std::string name() const = 0;
    // Both times "YYYY-MM-DD HH:MM:SS" UTC; "" leaves the delivery's time as it is.
    virtual void stamp(long long number, const std::string& received, const std::string& delivered) = 0;
    // When a failed delivery failed, as the stamps.
    virtual void stampFailed(long long number, const std::string& failed) = 0;
    // Spoils the deliveries so that reading them fails, with no store open on the database.
    virtual void spoilDeliveries() = 0;
};

// The database is the file r.db in the test's temporary directory, and name() serves both as the
// store's --db argument and as the path sqlite3_open takes. Each helper opens a connection of its
// own, separate from the store's.
class SqliteDatabase : public Database {
public:
    std::string name() const override { return (directory_.path() / "r.db").string(); }
    void stamp(long long number, const std::string& received, const std::string& delivered) override
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(name().c_str(), &db), SQLITE_OK);
        const std::string n = std::to_string(number);
        // With delivered empty there is a single UPDATE, of the registration's received time.
        // Otherwise a second statement follows, which sqlite3_exec runs in the same call, setting
        // the delivery's delivered time for the same number.
        const std::string sql =
            "UPDATE registrations SET received = '" + received + "' WHERE number = " + n +
            (delivered.empty() ? "" : "; UPDATE deliveries SET delivered = '" + delivered + "' WHERE number = " + n);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Their pages, the table's and its index's, overwritten with bytes that begin no page: the file is damaged
    // where only a delivery's reading finds it.
    void spoilDeliveries() override
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(name().c_str(), &db), SQLITE_OK);
        std::vector<long long> pages;
        long long pageSize = 0;
        // One rootpage per sqlite_master row tied to deliveries: the table's own root and one for
        // each of its indexes.
        sqlite3_exec(
            db, "SELECT rootpage FROM sqlite_master WHERE tbl_name = 'deliveries'",
            [](void* found, int, char** values, char**) {
                static_cast<std::vector<long long>*>(found)->push_back(std::stoll(values[0]));
                return 0;
            },
            &pages, nullptr);
        sqlite3_exec(
            db, "PRAGMA page_size",
            [](void* size, int, char** values, char**) {
                *static_cast<long long*>(size) = std::stoll(values[0]);
                return 0;
            },
            &pageSize, nullptr);
        sqlite3_close(db);
        // At least two roots are required, so an index is damaged as well as the table.
        ASSERT_GE(pages.size(), 2u) << "the deliveries table and its indexes";
        // The overwrite goes straight into the main file; a -wal file beside it could hold newer
        // copies of these pages that would hide the damage.
        ASSERT_FALSE(std::filesystem::exists(name() + "-wal"));
        std::fstream file(name(), std::ios::in | std::ios::out | std::ios::binary);
        for (const long long page : pages) {
            // Pages are numbered from 1, so page p starts at byte (p - 1) * pageSize; with
            // 4096-byte pages, root page 3 starts at byte 8192.
            file.seekp((page - 1) * pageSize);
            file << std::string(std::size_t(pageSize), '\xFF');
        }
        // A failed write must fail the test here, before the stream closes silently.
        ASSERT_TRUE(file.flush());
    }

    // Overwrites when one failed delivery's failure was recorded, so a test can place a failure at
    // a fixed moment instead of at the store's clock time.
    void stampFailed(long long number, const std::string& failed) override
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(name().c_str(), &db), SQLITE_OK);
        const std::string sql =
            "UPDATE deliveries SET failed = '" + failed + "' WHERE number = " + std::to_string(number);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

private:
    CurrentTemporaryDirectory directory_;
};

// One cluster for the process, a database for each test.
PostgresCluster& cluster()
{
    // A function-local static: constructed on first use, which only a Postgres case makes, then
    // shared by every later test until the process exits.
    static PostgresCluster shared;
    return shared;
}

class PostgresDatabase : public Database {
public:
    // made_ counts the databases made in this process, so each fixture asks for a new name:
    // store1, store2 and so on. name_ is what createDatabase returns, used both as the store's
    // --db argument and as the libpq connection string.
    PostgresDatabase() : name_(cluster().createDatabase("store" + std::to_string(++made_))) {}
    std::string name() const override { return name_; }
    void stamp(long long number, const std::string& received, const std::string& delivered) override
    {
        // Each helper opens and closes its own connection, separate from the store under test.
        const std::unique_ptr<PGconn, decltype(&PQfinish)> db(PQconnectdb(name_.c_str()), PQfinish);
        const std::string n = std::to_string(number);
        // AT TIME ZONE 'UTC' reads the text as UTC wall-clock time, so the stamp means the same
        // moment whatever the session's time zone; PQexec runs both statements in one call.
        const std::string sql = "UPDATE registrations SET received = '" + received +
                                "'::timestamp AT TIME ZONE 'UTC' WHERE number = " + n +
                                (delivered.empty() ? ""
                                                   : "; UPDATE deliveries SET delivered = '" + delivered +
                                                         "'::timestamp AT TIME ZONE 'UTC' WHERE number = " + n);
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(db.get(), sql.c_str()), PQclear);
        EXPECT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << PQerrorMessage(db.get());
    }
    void spoilDeliveries() override
    {
        const std::unique_ptr<PGconn, decltype(&PQfinish)> db(PQconnectdb(name_.c_str()), PQfinish);
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexec(db.get(), "ALTER TABLE deliveries RENAME COLUMN next_attempt TO spoilt"), PQclear);
        EXPECT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << PQerrorMessage(db.get());
    }

    void stampFailed(long long number, const std::string& failed) override
    {
        const std::unique_ptr<PGconn, decltype(&PQfinish)> db(PQconnectdb(name_.c_str()), PQfinish);
        const std::string sql = "UPDATE deliveries SET failed = '" + failed +
                                "'::timestamp AT TIME ZONE 'UTC' WHERE number = " + std::to_string(number);
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(db.get(), sql.c_str()), PQclear);
        EXPECT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << PQerrorMessage(db.get());
    }

private:
    static inline int made_ = 0;
    std::string name_;
};

// The parameter each suite runs with; kindName turns it into the test name's suffix, as in
// Store.ClaimsTheLowestDueDelivery/Sqlite.
enum class Kind { Sqlite, Postgres };

std::string kindName(const testing::TestParamInfo<Kind>& kind)
{
    return kind.param == Kind::Sqlite ? "Sqlite" : "Postgres";
}

// Sets only the first field, the owner, and the last, the email. The fields between stay the empty
// strings value-initialisation gives.
RegistrationFieldValues registration(std::string owner, std::string email)
{
    RegistrationFieldValues values{};
    values.front() = std::move(owner);
    values.back() = std::move(email);
    return values;
}

// Values that break naive exports and naive SQL: separators, quotes, line breaks, letters outside ASCII,
// character references, a backslash and braces (an array's syntax), a NUL (a %00 in the form).
const RegistrationFieldValues Awkward = {
    "Åsa \"Kalle\" Öberg, AB", "2026-12-12",     "rad1\r\nrad2", "a=b&c", "211 20",
    "&#321;ód&#378;",          "=1+2",           "+46 40",       "",      "tab\there",
    "&#128512;&#0;",           "kund@exempel.se"};

class Store : public testing::TestWithParam<Kind> {
protected:
    // database_ is declared before store_, so it is built first and name() is ready for openStore.
    // Destruction runs the other way, closing the store before its database goes.
    Store()
        : database_(GetParam() == Kind::Sqlite ? std::unique_ptr<Database>(std::make_unique<SqliteDatabase>())
                                               : std::make_unique<PostgresDatabase>()),
          store_(openStore(database_->name(), RegistrationStore::Purpose::Storing))
    {
    }

    // A second, independent store on the same database, as another process opens one. It stores by
    // default; Listing is passed where a test reads or erases as a listing command would.
    std::unique_ptr<RegistrationStore> another(RegistrationStore::Purpose purpose = RegistrationStore::Purpose::Storing)
    {
        return openStore(database_->name(), purpose);
    }

    std::vector<long long> listedNumbers(const ListingFilter& filter)
    {
        std::vector<long long> numbers;
        // Numbers in the order each visits them, so the cases check the order as well as the set.
        store_->each(filter, [&numbers](const ReceivedRegistration& r) { numbers.push_back(r.number); });
        return numbers;
    }

    std::unique_ptr<Database> database_;
    std::unique_ptr<RegistrationStore> store_;
};

// An empty prefix: test names carry only the suite, the case and the kind.
INSTANTIATE_TEST_SUITE_P(, Store, testing::Values(Kind::Sqlite, Kind::Postgres), kindName);

TEST_P(Store, KeepsEachRegistrationAsGivenNumberedInTheOrderGiven)
{
    // Rounded down to the second, so a received time kept to whole seconds still compares as not
    // earlier than before.
    const auto before = floor<seconds>(system_clock::now());
    // The explicit length 13 keeps the NUL and what follows it: "nul", NUL, then x\{"a",b}. A bare
    // literal would end at the NUL.
    const RegistrationFieldValues nul = registration(std::string("nul\0x\\{\"a\",b}", 13), "n@exempel.se");
    // A batch add returns its numbers in order, and a single add returns one number, going on from
    // 3 to 4.
    EXPECT_EQ(store_->add({Awkward, nul, registration("", "c@exempel.se")}), (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(store_->add(registration("Dag", "d@exempel.se")), 4);
    const auto after = system_clock::now();

    const auto listing = another(RegistrationStore::Purpose::Listing);
    // Both the store that wrote and a separate listing store must read the same four rows.
    for (const RegistrationStore* store : {store_.get(), listing.get()}) {
        const std::vector<ReceivedRegistration> all = store->all();
        ASSERT_EQ(all.size(), 4u);
        EXPECT_EQ(all[0].values, Awkward);
        EXPECT_EQ(all[1].values, nul);
        EXPECT_EQ(all[3].values[0], "Dag");
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].number, (long long)(i + 1));
            EXPECT_GE(all[i].received, before) << utcText(all[i].received);
            EXPECT_LE(all[i].received, after) << utcText(all[i].received);
            // A new registration already has a delivery: due, with no attempt yet.
            ASSERT_TRUE(all[i].delivery);
            EXPECT_EQ(all[i].delivery->state, Delivery::State::Due);
            EXPECT_EQ(all[i].delivery->attempts, 0);
        }
    }
    // Numbering continues from what the database holds, not from a count kept per store.
    EXPECT_EQ(another()->add(registration("Efter", "e@exempel.se")), 5) << "a store opened again numbers on";
}

// A listing reads in batches of a few MiB: registrations larger together than several batches are each
// visited once, in order.
TEST_P(Store, VisitsEveryRegistrationOnceAcrossItsBatches)
{
    std::vector<RegistrationFieldValues> large;
    // 40 owners of about 300 KiB each, about 11.7 MiB in all, several batches' worth. The leading
    // number makes each owner distinct, so a repeated or skipped visit shows.
    for (int i = 0; i < 40; ++i)
        large.push_back(registration(std::to_string(i) + std::string(300 * 1024, 'x'), "k@exempel.se"));
    store_->add(large);
    std::vector<long long> expected(large.size());
    std::iota(expected.begin(), expected.end(), 1);
    // An empty filter takes everything; iota fills the expected numbers 1 to 40.
    EXPECT_EQ(listedNumbers({}), expected);
}

// Four registrations whose deliveries stand each in another state, as every listing format shows them.
class StoreListing : public Store {
protected:
    // Numbers 1 (Awkward) and 2 (Bo) are added together, then 3 (an owner with a NUL) and 4 (Dag).
    // The claims take the lowest due each time: 1 succeeds, 2 fails, and 3 is postponed with its
    // error, while 4 is never claimed. stamp then fixes the times, which the store took from the
    // clock.
    StoreListing()
    {
        store_->add({Awkward, registration("Bo \\ {x,y}", "b@exempel.se")});
        store_->add({registration(std::string("nul\0x", 5), "c@exempel.se")});
        store_->add({registration("Dag", "d@exempel.se")});
        const StoreTime now = system_clock::now();
        EXPECT_EQ(store_->claimDueDelivery(now, now + 60s), 1);
        store_->deliverySucceeded(1);
        EXPECT_EQ(store_->claimDueDelivery(now, now + 60s), 2);
        store_->deliveryFailed(2, "exit 1: okänd \"mottagare\"");
        EXPECT_EQ(store_->claimDueDelivery(now, now + 60s), 3);
        // 2026-12-02 00:00 plus five minutes: the "next try 2026-12-02 00:05:00 UTC" the text
        // listing shows for 3.
        store_->deliveryPostponed(3, sys_days{2026y / December / 2} + 5min, "exit 75: mail server down");
        database_->stamp(1, "2026-12-01 09:59:59", "2026-12-01 10:00:30");
        // Only 1 was delivered, so the others get only their received time.
        database_->stamp(2, "2026-12-01 10:00:00", "");
        database_->stamp(3, "2026-12-02 00:00:00", "");
        database_->stamp(4, "2026-12-03 12:00:00", "");
    }

    // Every registration the filter takes goes through one ListingWriter, and the whole output
    // comes back as one string for exact comparison.
    std::string listed(ListingFormat format, const ListingFilter& filter = {})
    {
        std::ostringstream out;
        ListingWriter writer(out, format);
        store_->each(filter, [&writer](const ReceivedRegistration& r) { writer.write(r); });
        return out.str();
    }
};

INSTANTIATE_TEST_SUITE_P(, StoreListing, testing::Values(Kind::Sqlite, Kind::Postgres), kindName);

TEST_P(StoreListing, GivesTheSameBytesInEveryFormat)
{
    // The text form of the ten fields between Tagare and Email that registration() leaves empty.
    const std::string empty = "Date=\nAdr1=\nAdr2=\nPostnr=\nOrt=\nOrgnr=\nTel=\nFax=\nKontakt=\nDealer=\n";
    // In text, CR, LF and NUL show as \x0D, \x0A and \x00, and a backslash stays as it is. Numeric
    // character references become their characters, except &#0;, which is kept as written.
    EXPECT_EQ(listed(ListingFormat::Text),
              "[1]\nreceived=2026-12-01 09:59:59 UTC\nTagare=Åsa \"Kalle\" Öberg, AB\nDate=2026-12-12\n"
              "Adr1=rad1\\x0D\\x0Arad2\nAdr2=a=b&c\nPostnr=211 20\nOrt=Łódź\nOrgnr==1+2\nTel=+46 40\nFax=\n"
              "Kontakt=tab\there\nDealer=😀&#0;\nEmail=kund@exempel.se\n"
              "delivery=delivered 2026-12-01 10:00:30 UTC, 1 attempt\n"
              "\n[2]\nreceived=2026-12-01 10:00:00 UTC\nTagare=Bo \\ {x,y}\n" +
                  empty +
                  "Email=b@exempel.se\ndelivery=failed after 1 attempt: exit 1: okänd \"mottagare\"\n"
                  "\n[3]\nreceived=2026-12-02 00:00:00 UTC\nTagare=nul\\x00x\n" +
                  empty +
                  "Email=c@exempel.se\n"
                  "delivery=due, 1 attempt, next try 2026-12-02 00:05:00 UTC: exit 75: mail server down\n"
                  "\n[4]\nreceived=2026-12-03 12:00:00 UTC\nTagare=Dag\n" +
                  empty + "Email=d@exempel.se\ndelivery=due\n");
    // Rows end in CRLF. A field holding a comma, a quote or a line break is double-quoted, with
    // inner quotes doubled. The NUL is written raw. delivered and last_error are empty when there
    // is none, while attempts is always a number.
    EXPECT_EQ(listed(ListingFormat::Csv),
              "number,received,Tagare,Date,Adr1,Adr2,Postnr,Ort,Orgnr,Tel,Fax,Kontakt,Dealer,Email,delivery,"
              "delivered,attempts,last_error\r\n"
              "1,2026-12-01T09:59:59Z,\"Åsa \"\"Kalle\"\" Öberg, AB\",2026-12-12,\"rad1\r\nrad2\",a=b&c,211 20,"
              "Łódź,=1+2,+46 40,,tab\there,😀&#0;,kund@exempel.se,delivered,2026-12-01T10:00:30Z,1,\r\n"
              "2,2026-12-01T10:00:00Z,\"Bo \\ {x,y}\",,,,,,,,,,,b@exempel.se,failed,,1,"
              "\"exit 1: okänd \"\"mottagare\"\"\"\r\n" +
                  std::string("3,2026-12-02T00:00:00Z,nul") + '\0' +
                  "x,,,,,,,,,,,c@exempel.se,due,,1,exit 75: mail server down\r\n"
                  "4,2026-12-03T12:00:00Z,Dag,,,,,,,,,,,d@exempel.se,due,,0,\r\n");
    // The ten empty fields as they appear in each JSON object.
    const std::string fields = "\"Date\":\"\",\"Adr1\":\"\",\"Adr2\":\"\",\"Postnr\":\"\",\"Ort\":\"\",\"Orgnr\":\"\","
                               "\"Tel\":\"\",\"Fax\":\"\",\"Kontakt\":\"\",\"Dealer\":\"\",";
    EXPECT_EQ(listed(ListingFormat::Json),
              "{\"number\":1,\"received\":\"2026-12-01T09:59:59Z\",\"Tagare\":\"Åsa \\\"Kalle\\\" Öberg, AB\","
              "\"Date\":\"2026-12-12\",\"Adr1\":\"rad1\\r\\nrad2\",\"Adr2\":\"a=b&c\",\"Postnr\":\"211 20\","
              "\"Ort\":\"Łódź\",\"Orgnr\":\"=1+2\",\"Tel\":\"+46 40\",\"Fax\":\"\",\"Kontakt\":\"tab\\there\","
              "\"Dealer\":\"😀&#0;\",\"Email\":\"kund@exempel.se\",\"delivery\":{\"state\":\"delivered\","
              "\"attempts\":1,\"delivered\":\"2026-12-01T10:00:30Z\",\"last_error\":\"\"}}\n"
              "{\"number\":2,\"received\":\"2026-12-01T10:00:00Z\",\"Tagare\":\"Bo \\\\ {x,y}\"," +
                  fields +
                  "\"Email\":\"b@exempel.se\",\"delivery\":{\"state\":\"failed\",\"attempts\":1,\"delivered\":null,"
                  "\"last_error\":\"exit 1: okänd \\\"mottagare\\\"\"}}\n"
                  "{\"number\":3,\"received\":\"2026-12-02T00:00:00Z\",\"Tagare\":\"nul\\u0000x\"," +
                  fields +
                  "\"Email\":\"c@exempel.se\",\"delivery\":{\"state\":\"due\",\"attempts\":1,\"delivered\":null,"
                  "\"last_error\":\"exit 75: mail server down\"}}\n"
                  "{\"number\":4,\"received\":\"2026-12-03T12:00:00Z\",\"Tagare\":\"Dag\"," +
                  fields +
                  "\"Email\":\"d@exempel.se\",\"delivery\":{\"state\":\"due\",\"attempts\":0,\"delivered\":null,"
                  "\"last_error\":\"\"}}\n");
}

TEST_P(StoreListing, TakesWhatTheFilterTakes)
{
    // since takes registrations received at or after the given time: 2 came at exactly 10:00:00,
    // so 10h keeps it and 10h + 1ms drops it, and 3, received at midnight on the 2nd, drops out
    // one second later. undeliveredOnly drops only the delivered 1. A number takes that one alone,
    // or none.
    const std::pair<ListingFilter, std::vector<long long>> cases[] = {
        {{}, {1, 2, 3, 4}},
        {{.since = sys_days{2026y / December / 1} + 10h}, {2, 3, 4}},
        {{.since = sys_days{2026y / December / 1} + 10h + 1ms}, {3, 4}},
        {{.since = sys_days{2026y / December / 2} + 1s}, {4}},
        {{.since = sys_days{2026y / December / 4}}, {}},
        {{.undeliveredOnly = true}, {2, 3, 4}},
        {{.since = sys_days{2026y / December / 2}, .undeliveredOnly = true}, {3, 4}},
        {{.number = 3}, {3}},
        {{.number = 9}, {}},
    };
    for (const auto& [filter, numbers] : cases)
        EXPECT_EQ(listedNumbers(filter), numbers)
            << (filter.since ? iso8601Of(*filter.since) : "") << ' ' << filter.undeliveredOnly;
}

// Only a failed delivery, or the one asked for, becomes due again, at once; another store on the same database
// (a --redeliver beside a running server) sees it so.
TEST_P(StoreListing, RedeliversTheFailedOnesOrTheOneAskedFor)
{
    // One word per registration: its state's name, followed by + when a next attempt time is set.
    const auto states = [this] {
        std::string text;
        for (const ReceivedRegistration& r : store_->all())
            text += std::string(stateName(r.delivery->state)) + (r.delivery->nextAttempt ? "+ " : " ");
        return text;
    };
    // With no number only the failed 2 is redelivered, and it becomes due with no next time. 3
    // stays due with its postponed time, shown by the +.
    EXPECT_EQ(another()->redeliver(std::nullopt), 1);
    EXPECT_EQ(states(), "delivered due due+ due ");
    // By number, 3 loses its postponement and even the delivered 1 becomes due again.
    EXPECT_EQ(another()->redeliver(3), 1);
    EXPECT_EQ(another()->redeliver(1), 1);
    EXPECT_EQ(states(), "due due due due ");
    // The unknown 9 changes nothing, and no failed delivery remains for the second call without a
    // number.
    EXPECT_EQ(another()->redeliver(9), 0);
    EXPECT_EQ(another()->redeliver(std::nullopt), 0);
}

// Each claim takes the lowest-numbered delivery due and counts an attempt; a postponed one waits for its time,
// and one whose outcome is written is claimed no more.
TEST_P(Store, ClaimsTheLowestDueDelivery)
{
    store_->add({registration("a", "a@e.se"), registration("b", "b@e.se"), registration("c", "c@e.se")});
    // A fixed instant keeps the case independent of the clock. The second argument of each claim
    // is when that claim lapses.
    const StoreTime t{1'000'000'000'000ms};
    EXPECT_EQ(store_->claimDueDelivery(t, t + 1s), 1);
    store_->deliveryPostponed(1, t + 5s, "exit 75");
    // 1 waits until t + 5s, so at t + 1ms the lowest due is 2.
    EXPECT_EQ(store_->dueDelivery(t + 1ms), 2);
    EXPECT_EQ(store_->claimDueDelivery(t + 1ms, t + 1s), 2);
    store_->deliverySucceeded(2);
    EXPECT_EQ(store_->claimDueDelivery(t + 2ms, t + 1s), 3);
    store_->deliveryFailed(3, "exit 1");
    // At t + 3ms, 1 waits, 2 has succeeded and 3 has failed, so nothing is due; the next time is
    // 1's postponement.
    EXPECT_EQ(store_->claimDueDelivery(t + 3ms, t + 1s), std::nullopt);
    EXPECT_EQ(store_->dueDelivery(t + 3ms), std::nullopt);
    EXPECT_EQ(store_->nextDeliveryTime(), t + 5s);
    EXPECT_EQ(store_->claimDueDelivery(t + 5s, t + 6s), 1);

    std::vector<int> attempts;
    for (const ReceivedRegistration& r : store_->all())
        attempts.push_back(r.delivery->attempts);
    // 1 was claimed twice and 2 and 3 once each, since each claim counts an attempt whatever comes
    // of it.
    EXPECT_EQ(attempts, (std::vector<int>{2, 1, 1}));
}

// The metrics' figures: the lowest number still due is the oldest, whatever came of those before it.
TEST_P(Store, CountsTheDeliveriesDueAndFailed)
{
    EXPECT_EQ(store_->deliveryFigures().due, 0);
    store_->add({registration("a", "a@e.se"), registration("b", "b@e.se"), registration("c", "c@e.se")});
    const StoreTime t = system_clock::now();
    ASSERT_EQ(store_->claimDueDelivery(t, t + 60s), 1);
    store_->deliverySucceeded(1);
    ASSERT_EQ(store_->claimDueDelivery(t, t + 60s), 2);
    store_->deliveryFailed(2, "exit 1");
    const DeliveryFigures figures = store_->deliveryFigures();
    // With 1 delivered and 2 failed, only 3 is due. Its age, counted from its arrival moments ago,
    // lies between 0 and 600 seconds.
    EXPECT_EQ(figures.due, 1);
    EXPECT_EQ(figures.failed, 1);
    EXPECT_GE(figures.oldestDueSeconds, 0);
    EXPECT_LT(figures.oldestDueSeconds, 600);
    // With 3 marked succeeded nothing is due, and the oldest age falls to 0.
    store_->deliverySucceeded(3);
    EXPECT_EQ(store_->deliveryFigures().oldestDueSeconds, 0);
}

// A reading of the deliveries that fails is an error, never "nothing due", which would leave registrations
// undelivered without a word.
TEST_P(Store, AFailedReadingOfTheDeliveriesIsAnErrorNotNothingDue)
{
    store_->add({registration("a", "a@e.se")});
    // The store is closed before spoiling, as spoilDeliveries requires, and a new one is opened on
    // the damaged database.
    store_.reset();
    database_->spoilDeliveries();
    store_ = another();
    const StoreTime now = system_clock::now();
    // All three readings of the deliveries must throw StoreError, and none may return a plain
    // "nothing".
    EXPECT_THROW(store_->dueDelivery(now), StoreError);
    EXPECT_THROW(store_->nextDeliveryTime(), StoreError);
    EXPECT_THROW(store_->claimDueDelivery(now, now + 60s), StoreError);
}

// One person's registrations are those of their address as stored, its domain in any case; nobody else's, however
// alike: another case before the "@", another domain, characters a pattern would take for wildcards.
TEST_P(Store, ListsOnePersonsRegistrationsAndNobodyElses)
{
    const char* const stored[] = {
        "kund@exempel.se",
        "Kund@exempel.se",
        "kund@EXEMPEL.SE",
        "kund@exempel.se.example",
        "kund@exempel.s",
        "xkund@exempel.se",
        "k_nd@exempel.se",
        "%@exempel.se",
        "kund@exempel.se ",
        "kund@ÖREBRO.se",
        "\"k@und\"@örebro.se",
        "\"k@und\"@ÖREBRO.SE",
        "kund",
        "",
        "KUND@örebro.se",
    };
    // Numbered 1 to 15 in list order, the empty address included.
    for (const char* email : stored)
        store_->add(registration("Tagare", email));
    // What the cases expect: the part before the last @ must match exactly, while the domain
    // matches in any case, Ö against ö included. 7's underscore and 8's % match only themselves,
    // and 9's trailing space keeps it apart. 11 and 12 match through a quoted local part that
    // holds an @.
    const std::pair<std::string, std::vector<long long>> asked[] = {
        {"kund@exempel.se", {1, 3}},
        {"kund@Exempel.Se", {1, 3}},
        {"Kund@exempel.se", {2}},
        {"k_nd@exempel.se", {7}},
        {"kund@örebro.se", {10}},
        {"\"k@und\"@Örebro.se", {11, 12}},
        {"kund", {13}},
        {"nobody@exempel.se", {}},
    };
    for (const auto& [email, numbers] : asked) {
        EXPECT_EQ(listedNumbers({.email = email}), numbers) << email;
        // A listing store's numbersOf must agree with the email filter, case by case.
        EXPECT_EQ(another(RegistrationStore::Purpose::Listing)->numbersOf(email), numbers) << email;
    }
    // The email filter combines with undeliveredOnly; neither 1 nor 3 counts as delivered here.
    EXPECT_EQ(listedNumbers({.undeliveredOnly = true, .email = "kund@exempel.se"}), (std::vector<long long>{1, 3}));
}

// Numbers in the order the registrations are given.
std::vector<long long> numbersIn(const std::vector<ReceivedRegistration>& registrations)
{
    std::vector<long long> numbers;
    for (const ReceivedRegistration& r : registrations)
        numbers.push_back(r.number);
    return numbers;
}

// Erased by another store on the database, as --erase beside a running server: the registrations and their
// deliveries go, a due one is claimed no more, and the others stand as they were, deliveries and all.
TEST_P(StoreListing, ErasesRegistrationsAndTheirDeliveriesAndNothingElse)
{
    // These become 5, Eva, sharing Dag's address, and 6, Fred.
    store_->add({registration("Eva", "d@exempel.se"), registration("Fred", "f@exempel.se")});
    const std::string before = listed(ListingFormat::Json);
    const auto eraser = another(RegistrationStore::Purpose::Listing);
    // Erasing 4 by number leaves 5 as the address's only registration.
    EXPECT_EQ(eraser->erase({4}), 1);
    EXPECT_EQ(eraser->erase(eraser->numbersOf("D@Exempel.se")), 0) << "the address has no other";
    EXPECT_EQ(eraser->erase(eraser->numbersOf("d@EXEMPEL.se")), 1);
    eraser->dropErasedBytes(RegistrationStore::Scrub::WholeFile);
    // 4 is already gone and 99 never existed, so neither counts.
    EXPECT_EQ(eraser->erase({4, 99}), 0);
    EXPECT_EQ(numbersIn(store_->all()), (std::vector<long long>{1, 2, 3, 6}));

    std::string kept = before;
    for (const long long gone : {4, 5}) {
        const std::size_t at = kept.find("{\"number\":" + std::to_string(gone) + ',');
        // Each registration is one object up to its '\n'. Removing the lines of 4 and 5 from the
        // earlier listing leaves what the others must still read, byte for byte.
        kept.erase(at, kept.find('\n', at) + 1 - at);
    }
    EXPECT_EQ(listed(ListingFormat::Json), kept);
    const StoreTime now = std::chrono::system_clock::now();
    std::vector<long long> claimed;
    // Claims and settles everything due. Only 3 and 6 may come up, since the deliveries of 4 and 5
    // went with them.
    while (const auto number = store_->claimDueDelivery(now, now + std::chrono::seconds(60))) {
        claimed.push_back(*number);
        store_->deliverySucceeded(*number);
    }
    EXPECT_EQ(claimed, (std::vector<long long>{3, 6})) << "an erased registration was claimed";
    EXPECT_EQ(store_->erase({6}), 1);
    // The next number is 7, after the erased 5 and 6, not one of theirs given again.
    EXPECT_EQ(another()->add(registration("Gun", "g@exempel.se")), 7) << "an erased one's number was given again";
}

// Delivered or failed before the time given: erased, a few at a time; still due, or after it: kept. A failure
// is timed when the store records it.
TEST_P(StoreListing, ErasesWhatWasDeliveredOrFailedBeforeTheTimeGiven)
{
    using namespace std::chrono;
    // These become 5 and 6. The first claim must be 3, the delivery postponed in the fixture.
    store_->add({registration("e", "e@e.se"), registration("f", "f@e.se")});
    const StoreTime now = std::chrono::system_clock::now();
    EXPECT_EQ(store_->claimDueDelivery(now, now + std::chrono::seconds(60)), 3);
    store_->deliverySucceeded(3); // delivered now
    EXPECT_EQ(store_->claimDueDelivery(now, now + std::chrono::seconds(60)), 4);
    store_->deliveryFailed(4, "exit 1"); // failed now
    EXPECT_EQ(store_->claimDueDelivery(now, now + std::chrono::seconds(60)), 5);
    store_->deliveryFailed(5, "exit 1");
    database_->stampFailed(2, "2026-12-01 12:00:00");
    database_->stampFailed(5, "2026-12-01 12:00:01");
    // 1 delivered 2026-12-01 10:00:30, 2 failed 2026-12-01 12:00:00, 3 and 4 delivered and failed now, 5 failed
    // 2026-12-01 12:00:01, 6 due.
    const auto at = [](const char* time) {
        // Reads "YYYY-MM-DD HH:MM:SS" as UTC: "2026-12-01 12:00:01" gives that day plus 12 h, 0
        // min and 1 s.
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        std::sscanf(time, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
        return sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s);
    };

    // Strictly before: 1 was delivered exactly at 10:00:30, so nothing goes.
    EXPECT_EQ(store_->eraseSettledBefore(at("2026-12-01 10:00:30")), 0);
    // 1 and 2, failed at 12:00:00, go. 5, failed exactly at 12:00:01, stays.
    EXPECT_EQ(store_->eraseSettledBefore(at("2026-12-01 12:00:01")), 2);
    EXPECT_EQ(numbersIn(store_->all()), (std::vector<long long>{3, 4, 5, 6}));
    // Of 3, 4 and 5, only 5's stamped failure is older than five minutes; 3 and 4 were settled
    // moments ago.
    EXPECT_EQ(store_->eraseSettledBefore(system_clock::now() - minutes(5)), 1);
    EXPECT_EQ(store_->redeliver(4), 1);
    // 4, redelivered, is due again, so even with a time five minutes ahead only 3 goes; 4 and the
    // due 6 stay.
    EXPECT_EQ(store_->eraseSettledBefore(system_clock::now() + minutes(5)), 1) << "a redelivered one was erased";
    EXPECT_EQ(numbersIn(store_->all()), (std::vector<long long>{4, 6}));
}

// Many at once, more than one transaction takes: every one of them.
TEST_P(Store, ErasesManySettledOnesAcrossTransactions)
{
    constexpr int Many = 250;
    // 250 identical registrations, all settled by the loop below; the 251st, added after, stays
    // due.
    store_->add(std::vector<RegistrationFieldValues>(Many, registration("x", "x@e.se")));
    const StoreTime now = std::chrono::system_clock::now();
    while (const auto number = store_->claimDueDelivery(now, now + std::chrono::seconds(60)))
        store_->deliverySucceeded(*number);
    store_->add(registration("y", "y@e.se"));
    // Every settled one must be counted and erased, leaving only the due 251.
    EXPECT_EQ(store_->eraseSettledBefore(std::chrono::system_clock::now() + std::chrono::minutes(5)), Many);
    EXPECT_EQ(numbersIn(store_->all()), std::vector<long long>{Many + 1});
}

// What several servers share: a store whose claims hold across its connections, one server's against another's.
class SharedStore : public Store {};

INSTANTIATE_TEST_SUITE_P(, SharedStore, testing::Values(Kind::Postgres), kindName);

// A claimed delivery is no other server's until its outcome is written or its claim lapses, as when its server
// died; then another takes it over.
TEST_P(SharedStore, HoldsAClaimedDeliveryUntilItsClaimLapses)
{
    store_->add({registration("a", "a@e.se"), registration("b", "b@e.se")});
    // A second store on the same database, standing for another server.
    const auto other = another();
    const StoreTime t{1'000'000'000'000ms};
    // store_ holds 1 until t + 10s, so at t + 1ms the other store finds 2 as the lowest due,
    // claims it, and then has nothing left. Its next time is t + 10s, when both claims lapse.
    EXPECT_EQ(store_->claimDueDelivery(t, t + 10s), 1);
    EXPECT_EQ(other->dueDelivery(t + 1ms), 2);
    EXPECT_EQ(other->claimDueDelivery(t + 1ms, t + 10s), 2);
    EXPECT_EQ(other->claimDueDelivery(t + 2ms, t + 10s), std::nullopt);
    EXPECT_EQ(other->nextDeliveryTime(), t + 10s);
    // Writing a postponement releases the claim, so at t + 3s the other store takes 1.
    store_->deliveryPostponed(1, t + 3s, "exit 75");
    EXPECT_EQ(other->claimDueDelivery(t + 3s, t + 20s), 1) << "a postponed delivery stayed held";
    // The other store's claim on 2 lapses at t + 10s with no outcome, so store_ takes it over, and
    // that counts as 2's second attempt.
    EXPECT_EQ(store_->claimDueDelivery(t + 10s, t + 20s), 2) << "the lapsed claim was not taken over";
    EXPECT_EQ(store_->all()[1].delivery->attempts, 2);
}

// Several servers on one database claim at once: each delivery goes to exactly one of them.
TEST_P(SharedStore, HandsEachDeliveryToOneOfSeveralClaimingAtOnce)
{
    constexpr int Registrations = 200;
    store_->add(std::vector<RegistrationFieldValues>(Registrations, registration("x", "x@e.se")));
    std::vector<std::vector<long long>> claimed(4);
    std::vector<std::thread> servers;
    // Four threads, each opening its own store as a separate server would. Each claims with the
    // same now and a ten-minute lapse until nothing is due.
    for (std::size_t s = 0; s < claimed.size(); ++s)
        servers.emplace_back([&, s] {
            const auto store = another();
            const StoreTime now = system_clock::now();
            while (const auto number = store->claimDueDelivery(now, now + 10min)) {
                claimed[s].push_back(*number);
                store->deliverySucceeded(*number);
            }
        });
    for (std::thread& server : servers)
        server.join();
    std::vector<long long> all;
    for (const auto& some : claimed) {
        // Within one server the numbers rise, since each claim takes the lowest due.
        EXPECT_TRUE(std::is_sorted(some.begin(), some.end())) << "not lowest first";
        all.insert(all.end(), some.begin(), some.end());
    }
    // Together the claims must be exactly 1 to 200: none missed, none given to two servers.
    std::sort(all.begin(), all.end());
    std::vector<long long> expected(Registrations);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(all, expected);
}

} // namespace
