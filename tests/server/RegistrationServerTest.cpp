#include "RunningServer.h"
#include "server/ServerReply.h"
#include "support/TemporaryDirectory.h"

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <regex>

namespace {

const std::string Form = "application/x-www-form-urlencoded";
const std::string Registration = "Tagare=%C5sa&Email=kund%40exempel.se";

// A registration padded with an unknown field to exactly `size` bytes.
std::string registrationOfSize(std::size_t size)
{
    const std::string start = Registration + "&Pad=";
    return start + std::string(size - start.size(), 'x');
}

struct Request {
    const char* what;
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
    bool chunked = false;
};

httplib::Result perform(httplib::Client& client, const Request& r)
{
    httplib::Headers headers;
    if (r.method == "GET")
        return client.Get(r.path);
    if (r.method == "OPTIONS")
        return client.Options(r.path);
    if (r.chunked)
        return client.Post(r.path, headers,
                           [&r](std::size_t offset, httplib::DataSink& sink) {
                               const std::size_t n = std::min<std::size_t>(4096, r.body.size() - offset);
                               sink.write(r.body.data() + offset, n);
                               if (offset + n == r.body.size())
                                   sink.done();
                               return true;
                           },
                           r.contentType);
    if (r.method == "PUT")
        return client.Put(r.path, headers, r.body, r.contentType);
    if (r.method == "DELETE")
        return client.Delete(r.path, headers, r.body, r.contentType);
    return client.Post(r.path, headers, r.body, r.contentType);
}

class Server : public testing::Test {
protected:
    std::string database() const { return (dir_.path() / "registrations.db").string(); }

    CurrentTemporaryDirectory dir_;
    RunningServer server_{database()};
    httplib::Client client_{"127.0.0.1", server_.port()};
};

TEST_F(Server, AnswersEveryRequestWithItsStatus)
{
    const Request requests[] = {
        {"a registration", "POST", "/Morkel.asp", Form, Registration},
        {"a registration at the size limit", "POST", "/Morkel.asp", Form, registrationOfSize(64 * 1024)},
        {"another path", "POST", "/morkel.asp", Form, Registration},
        {"the site root", "GET", "/", "", ""},
        {"GET", "GET", "/Morkel.asp", "", ""},
        {"PUT", "PUT", "/Morkel.asp", Form, Registration},
        {"DELETE", "DELETE", "/Morkel.asp", Form, Registration},
        {"OPTIONS", "OPTIONS", "/Morkel.asp", "", ""},
        {"one byte over the limit", "POST", "/Morkel.asp", Form, registrationOfSize(64 * 1024 + 1)},
        {"over the limit in chunks", "POST", "/Morkel.asp", Form, registrationOfSize(200 * 1024), true},
        {"JSON", "POST", "/Morkel.asp", "application/json", "{\"Email\":\"kund@exempel.se\"}"},
        {"form data of JSON", "POST", "/Morkel.asp", Form, "{\"Email\":\"kund@exempel.se\"}"},
        {"no e-mail address", "POST", "/Morkel.asp", Form, "Tagare=%C5sa"},
        {"an empty e-mail address", "POST", "/Morkel.asp", Form, "Tagare=%C5sa&Email="},
        {"an empty body", "POST", "/Morkel.asp", Form, ""},
    };
    const int expected[] = {200, 200, 404, 404, 405, 405, 405, 405, 413, 413, 400, 400, 400, 400, 400};

    for (std::size_t i = 0; i < std::size(requests); ++i) {
        const auto result = perform(client_, requests[i]);
        ASSERT_TRUE(result) << requests[i].what << ": " << httplib::to_string(result.error());
        EXPECT_EQ(result->status, expected[i]) << requests[i].what;
        EXPECT_EQ(result->get_header_value("Content-Type"), ReplyContentType) << requests[i].what;
        if (expected[i] == 405)
            EXPECT_EQ(result->get_header_value("Allow"), "POST") << requests[i].what;
    }
    EXPECT_EQ(server_.store().all().size(), 2u);
}

TEST_F(Server, RepliesInWindows1252NamingTheAddress)
{
    const auto result = client_.Post("/Morkel.asp", "Tagare=x&Email=%C5sa%40exempel.se", Form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "Tack! Licensnyckeln skickas till \xC5sa@exempel.se.");
}

TEST_F(Server, AFailedStoreAnswers500AndKeepsNothing)
{
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse AFTER INSERT ON registrations WHEN NEW.Email = 'fel' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const auto refused = client_.Post("/Morkel.asp", "Tagare=first&Email=fel", Form);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    EXPECT_TRUE(server_.store().all().empty());

    const auto stored = client_.Post("/Morkel.asp", "Tagare=second&Email=ok", Form);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    const auto rows = server_.store().all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().values.front(), "second");
}

TEST_F(Server, LogsOneLinePerRequest)
{
    client_.Post("/Morkel.asp", Registration, Form);
    client_.Get("/Morkel.asp?x=%0Afake");
    client_.Post("/annan", Registration, Form);
    const std::string log = server_.log();
    const std::regex lines(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 127\.0\.0\.1 POST /Morkel\.asp 200\n)"
                           R"(\S+ \S+ 127\.0\.0\.1 GET /Morkel\.asp\?x=%0Afake 405\n)"
                           R"(\S+ \S+ 127\.0\.0\.1 POST /annan 404\n)");
    EXPECT_TRUE(std::regex_match(log, lines)) << log;
}

} // namespace
