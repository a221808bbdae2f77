/*
 * Runs the window against each case of hostile_servers, either with no server or with a loopback
 * server running the case's handler. The status must end in the case's reply or in the failure
 * line, with the matching caption. Slow cases also try to close the window and click during the
 * request, which must change neither the outcome nor the single connection.
 */
#include "tests/support/core/CaseName.h"
#include "tests/support/core/FailureLine.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/HostileServers.h"
#include "tests/support/qt/WindowDriver.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString Failed = QString::fromUtf16(FailureLine.data(), FailureLine.size());

// Every case ends in one of the two clear states, whatever the server does.
class HostileServer : public testing::TestWithParam<hostile_servers::Case> {
protected:
    void SetUp() override { dir_.write("MORKEL.INI", "[Register]\r\nTagare=Anna\r\n"); }

    CurrentTemporaryDirectory dir_;
};

TEST_P(HostileServer, EndsInAClearState)
{
    const hostile_servers::Case& c = GetParam();
    std::optional<LoopbackServer> server;
    if (c.handler)
        server.emplace(*c.handler);
    const QString host = QString::fromStdString(server ? server->host() : LoopbackServer::unusedHost());

    WindowDriver window(host, hostile_servers::TimeLimit);
    std::optional<bool> closedWhileBusy;
    // For a slow case this runs while the request is pending; the close must be refused and the
    // window stay visible, and the click must not start a second connection.
    const auto pokeTheWindow = [&] {
        closedWhileBusy = window.form().close();
        window.click();
    };
    if (c.slow)
        window.sendWhileRequestRuns(u"kund@exempel.se"_s, *server, pokeTheWindow);
    else
        window.send(u"kund@exempel.se"_s);

    // Both outcomes share the first two lines; only the third differs.
    const QStringList lines{u"Kontaktar "_s + host + u"..."_s, u"Skickar kundregistrering..."_s,
                            c.reply ? QString::fromStdU16String(*c.reply) : Failed};
    EXPECT_EQ(window.status(), lines.join(u"\r\n"_s));
    EXPECT_EQ(window.caption(), c.reply ? u"Ok"_s : u"Skicka!"_s);
    if (c.slow) {
        EXPECT_EQ(closedWhileBusy, std::optional(false)) << "a close request while the request ran";
        EXPECT_TRUE(window.form().isVisible());
    }
    if (server) {
        EXPECT_EQ(server->connections(), 1) << "one click, one connection";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileServer, testing::ValuesIn(hostile_servers::cases()),
                         [](const auto& param) { return caseName(param.param.what); });

} // namespace
