/*
 * Checks the registration server over real connections. Each fixture starts a server on a fresh
 * SQLite file in its own temporary directory, then talks to it three ways: through an httplib
 * client for well-formed requests, through hand-written bytes for malformed or ambiguous ones, and
 * through senders that never finish for requests without end. After each exchange the tests read
 * the server's store to see which bodies it kept, and one test reads its log. A request counts
 * only by its status, its reply headers, whether the connection closed and what got stored.
 */
#include "server/http/RequestHandler.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/Form.h"
#include "tests/support/server/IdleConnections.h"
#include "tests/support/server/LargestRegistration.h"
#include "tests/support/server/RawExchange.h"
#include "tests/support/server/RunningServer.h"

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

// The baseline form body, percent-encoded. It is 36 bytes long, and the raw requests below use
// that size in their Content-Length headers.
const std::string Registration = "Tagare=%C5sa&Email=kund%40exempel.se";

// A registration padded with an unknown field to exactly `size` bytes.
std::string registrationOfSize(std::size_t size)
{
    // The prefix "Registration&Pad=" is 41 bytes, so registrationOfSize(100) appends 59 'x'.
    // `size` must be at least 41, or the subtraction wraps around.
    const std::string start = Registration + "&Pad=";
    return start + std::string(size - start.size(), 'x');
}

// One row of the table below. `what` labels failures, `status` is the expected reply, and
// `chunked` streams the body instead of sending a length.
struct Request {
    const char* what;
    int status;
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
    bool chunked = false;
};

// Sends one request by its method. A row marked chunked always goes out as a POST through a
// content provider. `headers` stays empty and only selects the overloads that take a content type.
httplib::Result perform(httplib::Client& client, const Request& r)
{
    httplib::Headers headers;
    if (r.method == "GET")
        return client.Get(r.path);
    if (r.method == "HEAD")
        return client.Head(r.path);
    if (r.method == "OPTIONS")
        return client.Options(r.path);
    if (r.chunked)
        return client.Post(
            r.path, headers,
            [&r](std::size_t offset, httplib::DataSink& sink) {
                // httplib calls this with the offset already sent, and each call writes at most
                // 4096 bytes. A 10000-byte body goes out at offsets 0, 4096 and 8192, and the last
                // call writes 1808 bytes and ends the stream.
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

// A POST of a registration written by hand: `target`, the `headers` given, then `body`.
std::string rawPost(const std::string& headers, const std::string& body = "", const std::string& target = "/Morkel.asp",
                    const std::string& version = "HTTP/1.1")
{
    // Each line in `headers` must end in CRLF. The lone CRLF added here closes the header block.
    // No Content-Length is added, so callers state the body's framing themselves.
    return "POST " + target + ' ' + version + "\r\nHost: 127.0.0.1\r\nContent-Type: " + Form + "\r\n" + headers +
           "\r\n" + body;
}

// Frames `body` as one chunk, the last zero-size chunk and an empty trailer. A 36-byte body gets
// the size line "24".
std::string inOneChunk(const std::string& body)
{
    std::ostringstream chunked;
    chunked << std::hex << body.size() << "\r\n" << body << "\r\n0\r\n\r\n";
    return chunked.str();
}

class Server : public testing::Test {
protected:
    std::string database() const { return (dir_.path() / "registrations.db").string(); }

    // Members are built in declaration order. The directory must exist before server_ opens
    // database() in it, and client_ reads server_.port(), so reordering these three breaks
    // construction.
    CurrentTemporaryDirectory dir_;
    RunningServer server_{database()};
    httplib::Client client_{"127.0.0.1", server_.port()};
};

TEST_F(Server, AnswersEveryRequestWithItsStatus)
{
    // The three 200 rows sit at and under this limit, and the 413 rows go one byte or far past it.
    constexpr std::size_t Limit = RegistrationServer::MaxBodyBytes;
    const Request requests[] = {
        {"a registration", 200, "POST", "/Morkel.asp", Form, Registration},
        {"a registration at the size limit", 200, "POST", "/Morkel.asp", Form, registrationOfSize(Limit)},
        {"a registration in chunks", 200, "POST", "/Morkel.asp", Form, registrationOfSize(Limit), true},
        {"another path", 404, "POST", "/morkel.asp", Form, Registration},
        {"the site root", 404, "GET", "/", "", ""},
        {"GET", 405, "GET", "/Morkel.asp", "", ""},
        {"HEAD", 405, "HEAD", "/Morkel.asp", "", ""},
        {"PUT", 405, "PUT", "/Morkel.asp", Form, Registration},
        {"DELETE", 405, "DELETE", "/Morkel.asp", Form, Registration},
        {"OPTIONS", 405, "OPTIONS", "/Morkel.asp", "", ""},
        {"one byte over the limit", 413, "POST", "/Morkel.asp", Form, registrationOfSize(Limit + 1)},
        {"over the limit in chunks", 413, "POST", "/Morkel.asp", Form, registrationOfSize(3 * Limit), true},
        {"JSON", 400, "POST", "/Morkel.asp", "application/json", "{\"Email\":\"kund@exempel.se\"}"},
        {"form data of JSON", 400, "POST", "/Morkel.asp", Form, "{\"Email\":\"kund@exempel.se\"}"},
        {"no e-mail address", 400, "POST", "/Morkel.asp", Form, "Tagare=%C5sa"},
        {"an empty e-mail address", 400, "POST", "/Morkel.asp", Form, "Tagare=%C5sa&Email="},
        {"an empty body", 400, "POST", "/Morkel.asp", Form, ""},
    };
    for (const Request& request : requests) {
        const auto result = perform(client_, request);
        ASSERT_TRUE(result) << request.what << ": " << httplib::to_string(result.error());
        EXPECT_EQ(result->status, request.status) << request.what;
        EXPECT_EQ(result->get_header_value("Content-Type"), ReplyContentType) << request.what;
        // A refused method must name POST as the one the path accepts.
        if (request.status == 405) {
            EXPECT_EQ(result->get_header_value("Allow"), "POST") << request.what;
        }
    }
    // Only the three 200 rows store anything. Every 4xx row must leave the store untouched.
    EXPECT_EQ(server_.store().all().size(), 3u);
}

// Each request answered once, as `status` says, and the connection closed. Where the end of a body is in doubt,
// what follows it is never read as a request: the second registration behind it must not be stored.
TEST_F(Server, AnswersHostileRequestsOnceAndReadsNothingBehindThem)
{
    // The exact length of Registration, so a body framed by this header ends right where the
    // smuggled request begins.
    const std::string length = "Content-Length: " + std::to_string(Registration.size()) + "\r\n";
    const std::string closing = "Connection: close\r\n";
    // A complete second request of its own. If the server took it as a request after an ambiguous
    // body, a registration would appear and the row's stored count would fail.
    const std::string smuggled = rawPost(length + closing, Registration);
    // Gives the request a Transfer-Encoding field and no body of its own, then appends `rest` as
    // raw bytes.
    const auto coded = [&](const std::string& codings, const std::string& rest) {
        return rawPost("Transfer-Encoding: " + codings + "\r\n") + rest;
    };
    const struct {
        const char* what;
        std::string bytes;
        int status;
        std::size_t stored;
    } requests[] = {
        {"no HTTP", "GARBAGE\r\n\r\n", 400, 0},
        {"a Content-Length that is no number", rawPost("Content-Length: x\r\n"), 400, 0},
        {"a header over its limit", "GET / HTTP/1.1\r\nX: " + std::string(64 * 1024, 'x') + "\r\n\r\n", 400, 0},
        {"a body over the most read",
         rawPost("Content-Length: " + std::to_string(RegistrationServer::MostBodyBytesRead + 1) + "\r\n"), 413, 0},
        {"chunked, then identity", coded("chunked, identity", smuggled), 400, 0},
        {"gzip", coded("gzip", smuggled), 400, 0},
        {"identity", coded("identity", smuggled), 400, 0},
        {"chunked twice", coded("chunked, chunked", smuggled), 400, 0},
        {"no coding", coded("", smuggled), 400, 0},
        {"gzip, then chunked", coded("gzip, chunked", inOneChunk(Registration) + smuggled), 400, 0},
        {"gzip and chunked in two fields",
         rawPost("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") + inOneChunk(Registration) + smuggled,
         400, 0},
        {"gzip before a Content-Length", rawPost("Transfer-Encoding: gzip\r\n" + length, Registration) + smuggled, 400,
         0},
        {"chunked before a Content-Length",
         rawPost("Transfer-Encoding: chunked\r\n" + length, inOneChunk(Registration)) + smuggled, 400, 0},
        {"chunked after a Content-Length",
         rawPost(length + "Transfer-Encoding: chunked\r\n", inOneChunk(Registration)) + smuggled, 400, 0},
        {"chunked in HTTP/1.0",
         rawPost("Transfer-Encoding: chunked\r\n", inOneChunk(Registration), "/Morkel.asp", "HTTP/1.0") + smuggled, 400,
         0},
        {"gzip, waiting for leave to send", rawPost("Transfer-Encoding: gzip\r\nExpect: 100-continue\r\n") + smuggled,
         400, 0},
        {"chunked", rawPost("Transfer-Encoding:  Chunked \r\n" + closing, inOneChunk(Registration)), 200, 1},
        {"an absolute target", rawPost(length + closing, Registration, "http://127.0.0.1/Morkel.asp"), 200, 1},
        {"an absolute target with a port and a query",
         rawPost(length + closing, Registration, "HTTP://HOST:8080/Morkel.asp?x"), 200, 1},
        {"an absolute https target", rawPost(length + closing, Registration, "https://host/Morkel.asp"), 200, 1},
        {"an absolute target elsewhere", rawPost(length + closing, Registration, "http://host/annan"), 404, 0},
        {"an absolute target of no path", rawPost(length + closing, Registration, "http://host?/Morkel.asp"), 404, 0},
        {"the absolute target as a path", rawPost(length + closing, Registration, "/http://host/Morkel.asp"), 404, 0},
    };
    for (const auto& request : requests) {
        // Counted before each row, because the 200 rows store one registration each.
        const std::size_t before = server_.store().all().size();
        const RawAnswer answer = rawExchange(server_.port(), request.bytes);
        EXPECT_EQ(statusOf(answer.bytes), request.status) << request.what << ": " << answer.bytes;
        // A second status line anywhere past the first byte means the server answered twice on one
        // connection.
        EXPECT_EQ(answer.bytes.find("HTTP/1.", 1), std::string::npos) << request.what << ": " << answer.bytes;
        EXPECT_TRUE(answer.closed) << request.what;
        EXPECT_EQ(server_.store().all().size(), before + request.stored) << request.what;
    }
}

// A request that never ends, or ends far past what the server reads, is answered and closed once it passes the
// server's limits, so that what the connection holds stays bounded: the server stops reading long before the
// sender has sent all it would.
TEST_F(Server, AnswersRequestsWithoutEndOnceTheyPassItsLimits)
{
    // The sender gives up after this many bytes. A server that kept reading would let it reach
    // this cap and fail the last check.
    constexpr std::size_t Most = 256 * 1024 * 1024;
    constexpr std::size_t MostTakenIn = 64 * 1024 * 1024; // what socket buffers and 8 MiB of body take in
    const std::string chunked = rawPost("Transfer-Encoding: chunked\r\n");
    const struct {
        const char* what;
        std::string start;
        std::string filler;
        int status;
    } requests[] = {
        {"a chunk's size line without end", chunked + "1;x=", "aaaaaaaa", 400},
        {"a trailer without end", chunked + "1\r\nx\r\n0\r\nX-Trailer: ", "aaaaaaaa", 400},
        {"trailers without end", chunked + "0\r\n", "X-Trailer: a\r\n", 400},
        {"a header line without end", "POST /Morkel.asp HTTP/1.1\r\nX: ", "aaaaaaaa", 400},
        {"a header folded over lines without end", "POST /Morkel.asp HTTP/1.1\r\nX: a\r\n", " a\r\n", 400},
        {"many tiny chunks", chunked, "1\r\nx\r\n", 413},
        {"a body announced small, sent large", rawPost("Content-Length: 10\r\n"), "xxxxxxxx", 400},
    };
    for (const auto& request : requests) {
        // Each row starts a request well-formed and then repeats `filler`. A bounded server
        // answers and closes long before `Most` is reached.
        const EndlessAnswer result = endlessExchange(server_.port(), request.start, request.filler, Most);
        EXPECT_EQ(statusOf(result.answer.bytes), request.status) << request.what << ": " << result.answer.bytes;
        EXPECT_TRUE(result.answer.closed) << request.what;
        // Staying under 64 MiB shows the server stopped reading on its own and was not stopped by
        // the sender's cap.
        EXPECT_LT(result.sent, MostTakenIn) << request.what;
    }
    // No row ever completes a body, so nothing may be stored.
    EXPECT_TRUE(server_.store().all().empty());
}

TEST_F(Server, RepliesInWindows1252NamingTheAddress)
{
    const auto result = client_.Post("/Morkel.asp", "Tagare=x&Email=%C5sa%40exempel.se", Form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // The reply is in windows-1252, so the address decoded from %C5 comes back as the single byte
    // 0xC5.
    EXPECT_EQ(result->body, "Tack! Licensnyckeln skickas till \xC5sa@exempel.se.");
}

TEST_F(Server, AFailedStoreAnswers500AndKeepsNothing)
{
    {
        // Opens the server's own database file directly and adds a trigger that aborts any insert
        // whose Email is 'fel'. That makes the server's store fail on demand.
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
    // The aborted insert must yield 500 and leave no row behind.
    EXPECT_EQ(refused->status, 500);
    EXPECT_TRUE(server_.store().all().empty());

    // A later insert must still succeed, so one failure does not disable the store.
    const auto stored = client_.Post("/Morkel.asp", "Tagare=second&Email=ok", Form);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    const auto rows = server_.store().all();
    ASSERT_EQ(rows.size(), 1u);
    // The first stored value is Tagare, which tells the kept row from the refused one.
    EXPECT_EQ(rows.front().values.front(), "second");
}

TEST_F(Server, LogsOneLinePerRequest)
{
    client_.Post("/Morkel.asp", Registration, Form);
    client_.Get("/Morkel.asp?x=%0Afake");
    client_.Post("/annan", Registration, Form);
    const std::string log = server_.log();
    // regex_match must cover the whole log: exactly three lines, one per request. Only the first
    // line pins the timestamp format. The %0A in the target must stay escaped, so a request cannot
    // write an extra log line.
    const std::regex lines(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 127\.0\.0\.1 POST /Morkel\.asp 200\n)"
                           R"(\S+ \S+ 127\.0\.0\.1 GET /Morkel\.asp\?x=%0Afake 405\n)"
                           R"(\S+ \S+ 127\.0\.0\.1 POST /annan 404\n)");
    EXPECT_TRUE(std::regex_match(log, lines)) << log;
}

// Connections that send nothing must not keep a registration waiting. The client waits far longer than the
// server should need, so that a server that starves it fails the test instead of hanging it.
TEST_F(Server, AnswersARegistrationWhileConnectionsStandIdle)
{
    // 64 connections are opened and kept open without sending anything while the registration
    // below is posted.
    const IdleConnections idle(server_.port(), 64);
    // Twenty seconds turns a server that starves this client into a failed assertion and not a
    // hung test.
    client_.set_connection_timeout(std::chrono::seconds(20));
    client_.set_read_timeout(std::chrono::seconds(20));
    const auto result = client_.Post("/Morkel.asp", Registration, Form);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
}

// The largest body the program can send: every value as long as it is read, 254 bytes of two-byte UTF-8 characters that
// windows-1252 lacks and whose numbers have four digits ("&#2047;" encoded is 13 bytes for 2), and the
// e-mail box full of characters with five-digit numbers (14 bytes for each UTF-16 unit).
TEST_F(Server, StoresTheLargestRegistrationTheProgramCanSend)
{
    const std::string body = largestRegistrationBody();
    // The size of the largest body, which the test pins so a change to largestRegistrationBody
    // shows up here.
    EXPECT_EQ(body.size(), 476978u);

    const auto result = client_.Post("/Morkel.asp", body, Form);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    const auto stored = server_.store().all();
    ASSERT_EQ(stored.size(), 1u);
    // The stored e-mail address holds 32767 copies of "&#65533;", 8 bytes each, so it is 262136
    // bytes long.
    EXPECT_EQ(stored.front().email().size(), 32767u * std::string("&#65533;").size());
}

} // namespace
