// Every registration stored is handed on to the vendor's delivery command at least once, whatever the
// command does and whatever happens to the server meanwhile.
#include "server/delivery/Deliverer.h"
#include "tests/server/ServerProgram.h"
#include "tests/server/SmtpRecorder.h"
#include "tests/support/core/FileLines.h"
#include "tests/support/core/TemporaryDirectory.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using namespace server_program;

namespace {

struct Listed {
    std::string state;
    int attempts = -1;
    std::string lastError;
};

// The registration's delivery as the JSON listing gives it.
Listed deliveryOf(long long number)
{
    const auto listed = runToEnd(ServerProgram, {"--list", "--format", "json", "--db", "r.db"});
    const std::regex line(
        "\\{\"number\":" + std::to_string(number) +
        ",.*\"delivery\":\\{\"state\":\"(\\w+)\",\"attempts\":(\\d+),[^}]*\"last_error\":\"(.*)\"\\}\\}");
    std::istringstream lines(listed.out);
    std::smatch found;
    for (std::string text; std::getline(lines, text);)
        if (std::regex_match(text, found, line))
            return {found[1], std::stoi(found[2]), found[3]};
    return {};
}

bool delivered(long long number) { return deliveryOf(number).state == "delivered"; }

void writeScript(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

TEST(Delivery, RetryWaitsGrowToAnHourAndGiveUpAfterDays)
{
    const DeliverySettings settings;
    EXPECT_EQ(retryWait(1, settings), 1min);
    EXPECT_EQ(retryWait(2, settings), 2min);
    EXPECT_EQ(retryWait(6, settings), 32min);
    EXPECT_EQ(retryWait(7, settings), 60min);
    EXPECT_EQ(retryWait(100, settings), 60min);
    EXPECT_EQ(retryWait(200, settings), std::nullopt);
}

// The command gets the registration as the JSON listing shows it and its number; it fails for a while with
// exit 75, as a mail system does when the mail server is down, and is tried again until it succeeds.
TEST(Delivery, ATemporaryFailureIsTriedAgainUntilItSucceeds)
{
    CurrentTemporaryDirectory dir;
    writeScript("deliver.sh", "n=$(cat tries 2>/dev/null || echo 0); echo $((n + 1)) > tries\n"
                              "[ $n -ge 2 ] || { echo 'mail server down' >&2; exit 75; }\n"
                              "cat > delivered-$REGISTRATION_NUMBER.json\n");
    const ServerProcess server = startServerProcess("r.db", {"--deliver", "sh deliver.sh", "--deliver-retry", "0.2"});
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(post(server.port, "%C5sa+%26+Co"), 200);

    ASSERT_TRUE(waitFor([] { return delivered(1); }));
    EXPECT_EQ(deliveryOf(1).attempts, 3);
    const std::string given = linesOf("delivered-1.json").at(0);
    EXPECT_TRUE(given.starts_with("{\"number\":1,\"received\":\"")) << given;
    EXPECT_NE(given.find(",\"Tagare\":\"Åsa & Co\","), std::string::npos) << given;
    EXPECT_NE(given.find("\"delivery\":{\"state\":\"due\",\"attempts\":2,"), std::string::npos) << given;
}

// How each ending is taken, seen after the first try while the next is far off: exit 75 and a signal wait for
// another try, any other exit fails. The command is read into the shell the server starts, so that its own
// signals reach the server as such, while a program that a signal ends reaches it as the shell's 128 + N, as
// a mail command that the out-of-memory killer ends does.
TEST(Delivery, EachEndingIsTakenForWhatItIsAfterTheFirstTry)
{
    const struct {
        std::string command;
        Listed listed;
    } cases[] = {
        {"echo 'mail server down' >&2; exit 75", {"due", 1, "exit 75: mail server down"}},
        {"sh -c 'kill -KILL $$'", {"due", 1, "ended by SIGKILL (the shell's exit 137): Killed"}},
        {"echo 'out of memory' >&2; sh -c 'kill -TERM $$'",
         {"due", 1, "ended by SIGTERM (the shell's exit 143): out of memory / Terminated"}},
        {"kill -TERM $$", {"due", 1, "ended by SIGTERM"}},
        {"echo 'no such user' >&2; exit 1", {"failed", 1, "exit 1: no such user"}},
        {"exit 65", {"failed", 1, "exit 65"}},
        {"exit 128", {"failed", 1, "exit 128"}},
        {"exit 255", {"failed", 1, "exit 255"}},
    };
    CurrentTemporaryDirectory dir;
    std::string script = "case $REGISTRATION_NUMBER in\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        script += std::to_string(i + 1) + ") " + cases[i].command + ";;\n";
    writeScript("deliver.sh", script + "esac\n");
    const ServerProcess server = startServerProcess("r.db", {"--deliver", ". ./deliver.sh", "--deliver-retry", "3600"});
    ASSERT_NE(server.port, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_EQ(post(server.port, "n" + std::to_string(i + 1)), 200);

    const auto tried = [](long long number) {
        const Listed listed = deliveryOf(number);
        return listed.attempts == 1 && !listed.lastError.empty();
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].command);
        ASSERT_TRUE(waitFor([&] { return tried(static_cast<long long>(i) + 1); }));
        const Listed listed = deliveryOf(static_cast<long long>(i) + 1);
        EXPECT_EQ(listed.state, cases[i].listed.state);
        EXPECT_EQ(listed.attempts, cases[i].listed.attempts);
        EXPECT_EQ(listed.lastError, cases[i].listed.lastError);
    }
}

// A command that hangs is stopped at its limit, with what it started, and tried again; one that fails for
// good is kept with its message until the vendor asks for it again.
TEST(Delivery, AHangingCommandIsStoppedAndAFailedOneWaitsForTheVendor)
{
    CurrentTemporaryDirectory dir;
    writeScript("deliver.sh", "if [ $REGISTRATION_NUMBER = 1 ] && [ ! -e hung ]; then touch hung\n"
                              "  sleep 600 & echo $! > sleeper; wait; fi\n"
                              "if [ $REGISTRATION_NUMBER = 2 ] && [ ! -e fixed ]; then\n"
                              "  echo 'okänd mottagare:' >&2; echo 'leverantor@exempel.se' >&2; exit 1; fi\n"
                              "echo $REGISTRATION_NUMBER >> delivered\n");
    const ServerProcess server =
        startServerProcess("r.db", {"--deliver", "sh deliver.sh", "--deliver-timeout", "1", "--deliver-retry", "0.2"});
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(post(server.port, "hangs"), 200);
    ASSERT_EQ(post(server.port, "fails"), 200);

    ASSERT_TRUE(waitFor([] { return delivered(1); }));
    EXPECT_EQ(deliveryOf(1).attempts, 2);
    const pid_t sleeper = std::stoi(linesOf("sleeper").at(0));
    EXPECT_TRUE(waitFor([sleeper] { return kill(sleeper, 0) != 0; })) << "the hung command's child still runs";

    ASSERT_TRUE(waitFor([] { return deliveryOf(2).state == "failed"; }));
    const Listed failed = deliveryOf(2);
    EXPECT_EQ(failed.attempts, 1);
    EXPECT_EQ(failed.lastError, "exit 1: okänd mottagare: / leverantor@exempel.se");
    const auto undelivered = runToEnd(ServerProgram, {"--list", "--undelivered", "--db", "r.db"});
    EXPECT_TRUE(undelivered.out.starts_with("[2]\n")) << undelivered.out;
    EXPECT_NE(undelivered.out.find("\ndelivery=failed after 1 attempt: exit 1: okänd mottagare: / "
                                   "leverantor@exempel.se\n"),
              std::string::npos)
        << undelivered.out;

    std::ofstream("fixed");
    const auto asked = runToEnd(ServerProgram, {"--redeliver", "failed", "--db", "r.db"});
    EXPECT_EQ(asked.err, "registration-server: 1 registration due for delivery again\n");
    ASSERT_TRUE(waitFor([] { return delivered(2); }));
    EXPECT_EQ(deliveryOf(2).attempts, 2);
    EXPECT_EQ(linesOf("delivered"), (std::vector<std::string>{"1", "2"}));
}

// Killed in the middle of a delivery, the server runs the command again after its restart: the registration
// is delivered, at most once more than it needed.
TEST(Delivery, AServerKilledDuringADeliveryDeliversAfterItsRestart)
{
    CurrentTemporaryDirectory dir;
    writeScript("deliver.sh", "echo $REGISTRATION_NUMBER >> started\n"
                              "while [ ! -e go ]; do sleep 0.05; done\n"
                              "echo $REGISTRATION_NUMBER >> delivered\n");
    const std::vector<std::string> arguments = {"--deliver", "sh deliver.sh"};
    {
        const ServerProcess server = startServerProcess("r.db", arguments);
        ASSERT_NE(server.port, 0);
        ASSERT_EQ(post(server.port, "killed"), 200);
        ASSERT_TRUE(waitFor([] { return linesOf("started").size() == 1; }));
        server.process->signal(SIGKILL);
        server.process->wait(30s);
    }
    std::ofstream("go");
    const ServerProcess restarted = startServerProcess("r.db", arguments);
    ASSERT_NE(restarted.port, 0);
    ASSERT_TRUE(waitFor([] { return delivered(1); }));
    EXPECT_EQ(linesOf("started").size(), 2u);
    EXPECT_TRUE(waitFor([] { return linesOf("delivered").size() == 2; }));
}

// Many registrations at once, each delivery slow: every answer comes long before the deliveries are done, and
// the deliveries run one at a time, in the order the registrations arrived.
TEST(Delivery, DeliveriesNeverDelayAnAnswerAndRunInOrder)
{
    CurrentTemporaryDirectory dir;
    writeScript("deliver.sh", "sleep 0.1; echo $REGISTRATION_NUMBER >> delivered\n");
    // 200 registrations from one address at once, more connections and registrations than one client may
    // hold or send: neither is limited here.
    const ServerProcess server =
        startServerProcess("r.db", {"--deliver", "sh deliver.sh", "--client-rate", "0", "--client-connections", "0"});
    ASSERT_NE(server.port, 0);

    constexpr int Posted = 200;
    std::vector<int> statuses(Posted);
    std::vector<std::thread> clients;
    for (int i = 0; i < Posted; ++i)
        clients.emplace_back([&, i] { statuses[std::size_t(i)] = post(server.port, "p" + std::to_string(i)); });
    for (std::thread& client : clients)
        client.join();
    EXPECT_LT(linesOf("delivered").size(), std::size_t(Posted)) << "the answers waited for the deliveries";
    ASSERT_EQ(std::count(statuses.begin(), statuses.end(), 200), Posted);

    ASSERT_TRUE(waitFor([] { return linesOf("delivered").size() >= Posted; }, 10min));
    std::vector<std::string> expected;
    for (int i = 1; i <= Posted; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(linesOf("delivered"), expected);
}

// The packaged mail command behind the real server, msmtp to an SMTP server on this machine: each registration
// arrives once, every field intact and no value a header; while the SMTP server is down, the delivery waits and
// arrives once it is back.
TEST(Delivery, EachRegistrationArrivesByMailOnceAlsoAfterTheMailServerWasDown)
{
    CurrentTemporaryDirectory dir;
    SmtpRecorder smtp(dir.path() / "smtp");
    const ServerProcess server = startServerProcess(
        "r.db", {"--deliver", smtp.deliverCommand("leverantor@example.se"), "--deliver-retry", "0.2"});
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(post(server.port, "%C5sa+%D6berg+%26#321;%0D%0ABcc:+x%40example.se"), 200);
    const auto first = smtp.waitForMails(1, 2min);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].recipients, std::vector<std::string>{"leverantor@example.se"});
    EXPECT_TRUE(first[0].header("Bcc").empty());
    EXPECT_EQ(first[0].header("Subject"),
              std::vector<std::string>{"Registrering 1: Åsa Öberg Ł\\x0D\\x0ABcc: x@example.se"});
    EXPECT_NE(first[0].body.find("\nEmail: kund@exempel.se\n"), std::string::npos) << first[0].body;
    ASSERT_TRUE(waitFor([] { return delivered(1); }));

    smtp.stop();
    ASSERT_EQ(post(server.port, "Bo"), 200);
    ASSERT_TRUE(waitFor([] { return deliveryOf(2).attempts >= 2; }));
    EXPECT_EQ(deliveryOf(2).state, "due");
    EXPECT_NE(deliveryOf(2).lastError.find("exit 75"), std::string::npos) << deliveryOf(2).lastError;
    smtp.start();
    ASSERT_TRUE(waitFor([] { return delivered(2); }));
    const auto both = smtp.waitForMails(2, 2min);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].header("Subject"), std::vector<std::string>{"Registrering 2: Bo"});
    EXPECT_EQ(smtp.mails().size(), 2u);
}

} // namespace
