#include "RunningServer.h"
#include "server/CommandLine.h"
#include "support/TemporaryDirectory.h"

#include <httplib.h>

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString Program = QStringLiteral(REGISTRATION_SERVER_PROGRAM);

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

Finished runToEnd(const QStringList& arguments)
{
    QProcess process;
    process.start(Program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(ServerCommand, ReadsItsOptions)
{
    const ServerOptions defaults = parseCommandLine({});
    EXPECT_EQ(defaults.action, ServerOptions::Action::Serve);
    EXPECT_EQ(defaults.host + ':' + std::to_string(defaults.port), "127.0.0.1:8080");
    EXPECT_EQ(defaults.database, "registrations.db");

    const ServerOptions given = parseCommandLine({"--listen", "[::1]:80", "--db=/tmp/r.db", "--list"});
    EXPECT_EQ(given.action, ServerOptions::Action::List);
    EXPECT_EQ(given.host + ':' + std::to_string(given.port), "::1:80");
    EXPECT_EQ(given.database, "/tmp/r.db");

    const std::vector<std::vector<std::string>> wrong = {
        {"--listen", "8080"}, {"--listen", ":8080"}, {"--listen", "localhost:70000"}, {"--listen", "h:8o"},
        {"--listen"},         {"--db="},             {"--list=yes"},                  {"serve"},
    };
    for (const auto& arguments : wrong)
        EXPECT_THROW(parseCommandLine(arguments), UsageError) << arguments.front();
}

TEST(ServerCommand, SaysClearlyWhenThePortIsTaken)
{
    CurrentTemporaryDirectory dir;
    RunningServer first((dir.path() / "first.db").string());
    const Finished second = runToEnd({u"--listen"_s, first.host(), u"--db"_s, u"second.db"_s});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, u"registration-server: cannot listen on "_s + first.host() +
                              u": the port is already in use (is another registration server running?)\n"_s);
}

TEST(ServerCommand, ServesUntilTerminatedAndListsWhatArrived)
{
    CurrentTemporaryDirectory dir;
    QProcess server;
    server.setReadChannel(QProcess::StandardError);
    server.start(Program, {u"--listen"_s, u"127.0.0.1:0"_s, u"--db"_s, u"r.db"_s});
    while (!server.canReadLine() && server.waitForReadyRead(10000)) {
    }
    const QString started = QString::fromUtf8(server.readLine());
    const auto port = QRegularExpression(u"listening on http://127.0.0.1:(\\d+)/Morkel.asp, storing in r.db\n"_s)
                          .match(started);
    ASSERT_TRUE(port.hasMatch()) << started.toStdString();

    httplib::Client client("127.0.0.1", port.captured(1).toInt());
    const auto result = client.Post("/Morkel.asp", "Tagare=%C5sa+%26+Co&Fax=rad1%0D%0Arad2&Email=kund%40exempel.se",
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(server.readAllStandardError()).endsWith(u" 127.0.0.1 POST /Morkel.asp 200\n"_s));

    const Finished list = runToEnd({u"--list"_s, u"--db"_s, u"r.db"_s});
    EXPECT_EQ(list.exitCode, 0);
    const QRegularExpression expected(u"\\[1\\]\nreceived=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC\n"
                                      "Tagare=Åsa & Co\nDate=\nAdr1=\nAdr2=\nPostnr=\nOrt=\nOrgnr=\nTel=\n"
                                      "Fax=rad1\\\\x0D\\\\x0Arad2\nKontakt=\nDealer=\nEmail=kund@exempel.se\n"_s);
    EXPECT_TRUE(expected.match(list.out).hasMatch() && list.out.count(u'\n') == 14) << list.out.toStdString();
}

TEST(ServerCommand, ExitCodesTellHelpFromMistakes)
{
    CurrentTemporaryDirectory dir;
    const Finished help = runToEnd({u"--help"_s});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(u"Usage: registration-server"_s));

    const Finished unknown = runToEnd({u"--port"_s, u"80"_s});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.startsWith(u"registration-server: unknown argument \"--port\"\nUsage:"_s));

    const Finished missing = runToEnd({u"--list"_s, u"--db"_s, u"saknas.db"_s});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith(u"registration-server: cannot open saknas.db"_s)) << missing.err.toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir.file("saknas.db")));
}

} // namespace
