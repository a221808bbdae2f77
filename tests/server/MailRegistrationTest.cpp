/*
 * Runs the mail-registration command, whose path is set by MAIL_REGISTRATION_COMMAND, as the
 * server runs a delivery command: through /bin/sh, with a registration's JSON listing line on
 * standard input. Each mail goes to an SmtpRecorder, and the tests check the mails' envelopes,
 * headers and bodies, the exit code and the last line of standard error. The helpers build the
 * JSON with the real ListingWriter, build the command line with shellQuoted and --sendmail, and
 * take the mails apart into header names, line lengths and the folded Subject. The fixture gives
 * each test a fresh temporary directory and a recorder inside it.
 */
#include "server/RegistrationServer.h"
#include "server/delivery/DeliveryCommand.h"
#include "server/http/FormBody.h"
#include "server/http/RegistrationFields.h"
#include "server/listing/Listing.h"
#include "tests/server/SmtpRecorder.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/server/ChildProcess.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// The command's path is fixed when the tests are built, through a macro.
const std::string Command = MAIL_REGISTRATION_COMMAND;
const std::string Vendor = "leverantor@example.se";

// The registration as the server hands it to its delivery command: its line of `--list --format json`.
std::string asJson(const ReceivedRegistration& registration)
{
    // One line ending in '\n', exactly what `--list --format json` writes for this registration.
    std::ostringstream out;
    ListingWriter(out, ListingFormat::Json).write(registration);
    return out.str();
}

std::string asJson(long long number, const RegistrationFieldValues& values)
{
    // Received at 2026-12-01 07:00 UTC, which is the time bodyOf expects after "Mottagen:"; no
    // delivery is given.
    return asJson({number, std::chrono::sys_days{std::chrono::December / 1 / 2026} + 7h, values});
}

// Runs a delivery command as the server runs it: through /bin/sh, the registration on standard input.
ChildEnded deliver(const std::string& command, const std::string& input)
{
    // Overwrites registration.json in the current temporary directory on each call, so the
    // deliveries in a test run one after another.
    std::ofstream("registration.json", std::ios::binary) << input;
    // The redirection goes after the whole command, so options and recipients that callers append
    // end up before it.
    ChildProcess shell("/bin/sh", {"-c", command + " <registration.json"});
    // Waits up to two minutes and returns how the shell ended, with its output.
    return shell.wait(2min);
}

// For example times(3, "ab") is "ababab", and a count of 0 gives "".
std::string times(std::size_t count, std::string_view text)
{
    std::string repeated;
    for (std::size_t i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

std::string mailCommand(const std::string& sendmail, const std::string& options = "")
{
    // Options must begin with a space, as the callers' do; the vendor comes last, and callers may
    // append more recipients after it.
    return shellQuoted(Command) + options + " --sendmail " + shellQuoted(sendmail) + ' ' + Vendor;
}

std::string lastLine(std::string text)
{
    // Trailing newlines go first, so the last line of text is found and not an empty one.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // When there is no '\n', rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // returned.
    return text.substr(text.rfind('\n') + 1);
}

// The mail's text: each field "Name: value" in order, then the time received.
std::string bodyOf(const RegistrationFieldValues& shown)
{
    // "Name: value" for each of the twelve fields in RegistrationFieldNames order, with values as
    // the mail shows them.
    std::string body;
    for (std::size_t i = 0; i < shown.size(); ++i)
        body += std::string(RegistrationFieldNames[i]) + ": " + shown[i] + '\n';
    // A blank line, then the fixed received time from asJson.
    return body + "\nMottagen: 2026-12-01T07:00:00Z\n";
}

// A multiset, so a header that appears twice, or a name that a value sneaks in, makes the set
// differ from MailHeaders.
std::multiset<std::string> headerNames(const RecordedMail& mail)
{
    std::multiset<std::string> names;
    for (const auto& header : mail.headers)
        names.insert(header.first);
    return names;
}

// Every mail must carry exactly these eight headers, each once.
const std::multiset<std::string> MailHeaders = {
    "From", "To", "Subject", "Date", "Message-ID", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"};

// Lines of at most 78 characters in 7-bit ASCII, which every mail system passes on unchanged.
bool sevenBitShortLines(const std::string& message)
{
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 79 || std::any_of(line.begin(), line.end(), [](char c) { return (unsigned char)c >= 0x80; }))
            return false;
    return true;
}

// The lines of the Subject field as sent, folded.
std::vector<std::string> subjectLines(const std::string& message)
{
    std::vector<std::string> lines;
    std::istringstream in(message);
    // Reads only the header block, which ends at the first empty or "\r" line.
    for (std::string line; std::getline(in, line) && line != "\r" && !line.empty();) {
        if (line.ends_with('\r'))
            line.pop_back();
        // Takes the Subject line and the lines after it that start with a space or tab, its folded
        // continuations; the first other header after it ends the loop.
        if (line.starts_with("Subject:") || (!lines.empty() && (line.starts_with(' ') || line.starts_with('\t'))))
            lines.push_back(line);
        else if (!lines.empty())
            break;
    }
    return lines;
}

// smtp is declared after dir because its directory is inside dir, and members are set up in the
// order they are declared.
class MailRegistration : public ::testing::Test {
protected:
    CurrentTemporaryDirectory dir;
    SmtpRecorder smtp{dir.path() / "smtp"};
};

TEST_F(MailRegistration, EachArrivesOnceWithEveryFieldIntact)
{
    std::string longest;
    // "Öster " is 7 bytes in UTF-8 (Ö takes two), so the loop appends while a whole copy still
    // fits, and resize then pads with 'x' to exactly LongestRegistrationValue bytes.
    while (longest.size() + 7 <= LongestRegistrationValue)
        longest += "Öster ";
    longest.resize(LongestRegistrationValue, 'x');
    const RegistrationFieldValues typed = {"Åsa Öberg AB &#321;ód&#378;",
                                           "2026-12-01",
                                           longest,
                                           "",
                                           "211 20",
                                           "Malmö",
                                           "556677-8899",
                                           "+46 40 12 34 56",
                                           "",
                                           "Kalle Ärlig",
                                           "Återförsäljaren i Ystad",
                                           "kund@example.se"};
    // Only Tagare looks different in the mail, with its references resolved to Łódź.
    RegistrationFieldValues shown = typed;
    shown[0] = "Åsa Öberg AB Łódź";
    // With Tagare empty, the Subject has no ": " part, as "Registrering 13" below shows.
    RegistrationFieldValues plain{};
    plain[5] = "Ystad";
    plain.back() = "plain@example.se";

    // --from sets both the envelope sender and From, and the extra recipient follows Vendor in
    // both the envelope and To.
    const std::string options = " --from kundregistrering@leverantor.example";
    const std::string recipients = " andra@example.se";
    ASSERT_EQ(deliver(mailCommand(smtp.sendmailCommand(), options) + recipients, asJson(12, typed)).exitCode, 0);
    // The second mail must go out as well, with nothing written to standard error.
    const ChildEnded second = deliver(mailCommand(smtp.sendmailCommand(), options) + recipients, asJson(13, plain));
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err, "");

    const std::vector<RecordedMail> mails = smtp.mails();
    ASSERT_EQ(mails.size(), 2u);
    const std::pair<std::string, RegistrationFieldValues> expected[] = {{"Registrering 12: Åsa Öberg AB Łódź", shown},
                                                                        {"Registrering 13", plain}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(mails[i].sender, "kundregistrering@leverantor.example");
        EXPECT_EQ(mails[i].recipients, (std::vector<std::string>{Vendor, "andra@example.se"}));
        EXPECT_EQ(headerNames(mails[i]), MailHeaders);
        EXPECT_EQ(mails[i].header("Subject"), std::vector{expected[i].first});
        EXPECT_EQ(mails[i].header("From"), std::vector<std::string>{"kundregistrering@leverantor.example"});
        EXPECT_EQ(mails[i].header("To"), std::vector<std::string>{Vendor + ", andra@example.se"});
        EXPECT_EQ(mails[i].header("Content-Type"), std::vector<std::string>{"text/plain; charset=\"utf-8\""});
        EXPECT_EQ(mails[i].body, bodyOf(expected[i].second));
        // Even with the longest value and non-ASCII text, every line of the message stays 7-bit
        // and short.
        EXPECT_TRUE(sevenBitShortLines(mails[i].message)) << mails[i].message;
    }
}

TEST_F(MailRegistration, NoValueAddsAHeaderOrARecipient)
{
    // What the customer typed, in every field; how the mail shows it.
    const std::pair<std::string, std::string> cases[] = {
        {"Evil AB\r\nBcc: spion@example.com", "Evil AB\\x0D\\x0ABcc: spion@example.com"},
        {"Evil&#13;&#10;Bcc: spion@example.com", "Evil\\x0D\\x0ABcc: spion@example.com"},
        {"\nTo: spion@example.com", "\\x0ATo: spion@example.com"},
        {"x\rCc: spion@example.com", "x\\x0DCc: spion@example.com"},
        {"x\r\n\r\nEn annan text", "x\\x0D\\x0A\\x0D\\x0AEn annan text"},
        {"x\xC2\x85"
         "Bcc: spion@example.com\xE2\x80\xA8y",
         "x\\x85Bcc: spion@example.com\\u2028y"},
        {"\x1B[2J\x7F\tz\x01", "\\x1B[2J\\x7F\tz\\x01"},
        {"spion@example.com, annan@example.com", "spion@example.com, annan@example.com"},
        {"Spion <spion@example.com>", "Spion <spion@example.com>"},
        {"=?utf-8?q?=0D=0ABcc:_spion@example.com?=", "=?utf-8?q?=0D=0ABcc:_spion@example.com?="},
        {"Bcc: spion@example.com", "Bcc: spion@example.com"},
    };
    // Numbers start at 21, so after each delivery the mail count, number − 20, shows that exactly
    // one more mail came.
    long long number = 20;
    for (const auto& [typed, shown] : cases) {
        SCOPED_TRACE(typed);
        RegistrationFieldValues values, expected;
        // fill puts the value into all twelve fields, Email too, yet the mail still goes to the
        // vendor alone.
        values.fill(typed);
        expected.fill(shown);
        const ChildEnded ended = deliver(smtp.deliverCommand(Vendor), asJson(++number, values));
        EXPECT_EQ(ended.exitCode, 0) << ended.err;

        const std::vector<RecordedMail> mails = smtp.mails();
        ASSERT_EQ(mails.size(), std::size_t(number - 20));
        const RecordedMail& mail = mails.back();
        EXPECT_EQ(mail.recipients, std::vector{Vendor});
        EXPECT_EQ(headerNames(mail), MailHeaders);
        EXPECT_EQ(mail.header("To"), std::vector{Vendor});
        // CR, LF, their references, NEL and U+2028 show escaped in the Subject, while address-like
        // text and encoded-word text pass as plain text.
        EXPECT_EQ(mail.header("Subject"), std::vector{"Registrering " + std::to_string(number) + ": " + shown});
        EXPECT_EQ(mail.body, bodyOf(expected));
    }
}

// The largest registrations the server hands on, from a body of the most it takes: a byte that it reads as a
// control character is six in the JSON ("\u0001"), one that it reads as windows-1252 "€" is three there and
// nine in the mail's quoted-printable text; the delivery's last error is as long as the server keeps, of
// control characters too, the number and the attempts as long as they get. Each stays within the most that
// mail-registration works out the server gives, and is mailed whole, in a mail that a relay takes (Postfix
// by default takes 10,240,000 bytes).
TEST_F(MailRegistration, TheLargestRegistrationsTheServerStoresAreMailedWhole)
{
    // 3,171,292 bytes, the most the command reads, per the comment on its LONGEST_INPUT.
    constexpr std::size_t LargestObject = 3'171'292; // as mail-registration's LONGEST_INPUT is reasoned
    // 8192 bytes of \x01 on standard error, exit 75: errorTail keeps only the last 4096, the
    // longest last error the server keeps.
    const CommandOutcome lastTry =
        runCommand("head -c 8192 /dev/zero | tr '\\0' '\\1' >&2; exit 75", "", "", 30s, [] { return false; });
    ASSERT_EQ(lastTry.errorTail, std::string(4096, '\x01'));
    // INT_MAX attempts and a number of LLONG_MAX make those fields as long in digits as they can
    // get.
    const Delivery redelivered{Delivery::State::Due, INT_MAX,
                               std::chrono::sys_days{std::chrono::December / 1 / 2026} + 7h + 1min, std::nullopt,
                               lastTry.summary()};
    // Both bodies are exactly MaxBodyBytes long, the most the server takes.
    const std::size_t most = RegistrationServer::MaxBodyBytes;
    const std::string euroField = "Email=k%40e.se&Kontakt=";
    // jsonOver is a lower bound on the JSON size: 3 MiB (3 << 20 = 3,145,728) for the \x01 case
    // and 1 MiB for the "€" case, which shows the growth the comment above describes.
    const struct {
        std::string body;
        std::size_t field;
        std::string shown;
        std::size_t jsonOver;
    } cases[] = {
        {"Email=" + std::string(most - 6, '\x01'), 11, times(most - 6, "\\x01"), 3 << 20},
        {euroField + std::string(most - euroField.size(), '\x80'), 9, times(most - euroField.size(), "€"), 1 << 20},
    };
    for (const auto& [body, field, shown, jsonOver] : cases) {
        SCOPED_TRACE(RegistrationFieldNames[field]);
        ASSERT_EQ(body.size(), most);
        // Both bodies must still parse into a registration, with Email and the one filled field.
        const auto values = registrationFields(parseFormBody(body));
        ASSERT_TRUE(values);
        const std::string json =
            asJson({LLONG_MAX, std::chrono::sys_days{std::chrono::December / 1 / 2026} + 7h, *values, redelivered});
        EXPECT_GT(json.size(), jsonOver);
        EXPECT_LE(json.size(), LargestObject);

        const ChildEnded ended = deliver(smtp.deliverCommand(Vendor), json);
        EXPECT_EQ(ended.exitCode, 0) << ended.err.substr(0, 1000);
        const std::vector<RecordedMail> mails = smtp.mails();
        ASSERT_FALSE(mails.empty());
        RegistrationFieldValues expected = *values;
        expected[field] = shown;
        EXPECT_TRUE(mails.back().body == bodyOf(expected)) << mails.back().body.substr(0, 1000);
        // With Tagare empty, the Subject is only the number, all nineteen digits of LLONG_MAX.
        EXPECT_EQ(mails.back().header("Subject"),
                  std::vector<std::string>{"Registrering " + std::to_string(LLONG_MAX)});
        // Under 10,240,000 bytes, and 7-bit with short lines.
        EXPECT_LT(mails.back().message.size(), 10'240'000u);
        EXPECT_TRUE(sevenBitShortLines(mails.back().message));
    }
}

// A holder's name of any length: the subject shows at most 100 characters of it, a cut one ending in "…", in
// encoded words of at most 75 characters on lines of at most 76 (RFC 2047); the text of the mail has it whole.
TEST_F(MailRegistration, ALongNameIsCutInTheSubjectAndKeptWholeInTheText)
{
    const std::string lodz = "Łódź";
    // Each subject is cut at 100 characters: 101 'Ł' give 99 and "…"; 99 'a' plus two emoji give
    // 99 'a' and "…"; \x01 shows as four characters, so 24 make 96 and a 25th would pass 100; 24
    // "Łódź" plus "Łód" make 99 and "…" the hundredth.
    const struct {
        std::string name;
        std::string shown;
        std::string inSubject;
    } cases[] = {
        {times(100, "Ł"), times(100, "Ł"), times(100, "Ł")},
        {times(101, "Ł"), times(101, "Ł"), times(99, "Ł") + "…"},
        {times(99, "a") + "😀😀", times(99, "a") + "😀😀", times(99, "a") + "…"},
        {times(100, "\x01"), times(100, "\\x01"), times(24, "\\x01") + "…"},
        // 90,370 characters, as many as a body of 512 KiB brought, and 1 MB given to the command itself.
        {times(22'592, lodz) + "Łó", times(22'592, lodz) + "Łó", times(24, lodz) + "Łód…"},
        {times(1'000'000 / lodz.size(), lodz), times(1'000'000 / lodz.size(), lodz), times(24, lodz) + "Łód…"},
    };
    // Numbers start at 31, so mails.size() must equal number − 30.
    long long number = 30;
    for (const auto& [name, shown, inSubject] : cases) {
        SCOPED_TRACE(inSubject);
        RegistrationFieldValues values{};
        values[0] = name;
        values.back() = "kund@example.se";
        const ChildEnded ended = deliver(smtp.deliverCommand(Vendor), asJson(++number, values));
        EXPECT_EQ(ended.exitCode, 0) << ended.err.substr(0, 1000);
        const std::vector<RecordedMail> mails = smtp.mails();
        ASSERT_EQ(mails.size(), std::size_t(number - 30));
        const RecordedMail& mail = mails.back();
        EXPECT_EQ(mail.header("Subject"), std::vector{"Registrering " + std::to_string(number) + ": " + inSubject});
        values[0] = shown;
        EXPECT_TRUE(mail.body == bodyOf(values)) << mail.body.substr(0, 1000);

        // The folded Subject takes at most 12 lines, none longer than 76, and no encoded word
        // longer than 75, even for the one-megabyte name.
        const std::vector<std::string> lines = subjectLines(mail.message);
        EXPECT_LE(lines.size(), 12u);
        const std::regex encodedWord(R"(=\?[^?]*\?[BbQq]\?[^?]*\?=)");
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), 76u) << line;
            for (std::sregex_iterator word(line.begin(), line.end(), encodedWord), end; word != end; ++word)
                EXPECT_LE(word->length(), 75) << line;
        }
    }
}

TEST_F(MailRegistration, SmtpServerDownIsTriedAgainAndArrivesOnceBack)
{
    RegistrationFieldValues values{};
    values[0] = "Åsa Öberg AB";
    smtp.stop();
    // With the SMTP server stopped, the command ends 75, the code the server retries.
    const ChildEnded down = deliver(smtp.deliverCommand(Vendor), asJson(12, values));
    EXPECT_EQ(down.exitCode, 75);
    EXPECT_EQ(lastLine(down.err),
              "mail-registration: /usr/bin/msmtp could not send the mail for now (exit 75), a failure that may pass");

    smtp.start();
    // Nothing came while the server was down, so the mail counted after it is back is exactly the
    // one retried.
    EXPECT_TRUE(smtp.mails().empty());
    EXPECT_EQ(deliver(smtp.deliverCommand(Vendor), asJson(12, values)).exitCode, 0);
    const std::vector<RecordedMail> mails = smtp.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].header("Subject"), std::vector<std::string>{"Registrering 12: Åsa Öberg AB"});
}

TEST_F(MailRegistration, AMailServersRefusalForNowIsTriedAgain)
{
    // A refusal for now (451) ends 75 though the sendmail ends 69; a refusal for good (550) ends
    // 65.
    const struct {
        std::string recipient;
        int exitCode;
        std::string lastLine;
    } cases[] = {
        {"answer-451@example.se", 75,
         "mail-registration: /usr/bin/msmtp could not send the mail for now (exit 69), a failure that may pass"},
        {"answer-550@example.se", 65, "mail-registration: /usr/bin/msmtp refused the mail (exit 65)"},
    };
    for (const auto& [recipient, exitCode, line] : cases) {
        const ChildEnded ended = deliver(smtp.deliverCommand(recipient), asJson(12, {}));
        EXPECT_EQ(ended.exitCode, exitCode) << ended.err;
        EXPECT_NE(ended.err.find("msmtp: server message: " + recipient.substr(7, 3)), std::string::npos) << ended.err;
        EXPECT_EQ(lastLine(ended.err), line);
    }
    EXPECT_TRUE(smtp.mails().empty());
}

TEST_F(MailRegistration, SendmailsEndTellsTheServerWhetherToTryAgain)
{
    // An empty file, which cannot be run as a sendmail, for the "may not be run" case.
    std::ofstream("not-a-program") << "";
    const std::string notAProgram = (dir.path() / "not-a-program").string();
    const struct {
        std::string sendmail;
        int exitCode;
        std::string lastLine;
    } cases[] = {
        {"/nonexistent/sendmail", 69,
         "mail-registration: there is no /nonexistent/sendmail to send the mail with: install a mail system such as "
         "msmtp-mta, or name its sendmail with --sendmail"},
        {notAProgram, 69, "mail-registration: " + notAProgram + " may not be run to send the mail"},
        {"", 2, "mail-registration: error: argument --sendmail: no program named"},
        {"/bin/false", 1, "mail-registration: /bin/false refused the mail (exit 1)"},
        {"/bin/sh -c 'exit 78' sh", 78, "mail-registration: /bin/sh refused the mail (exit 78)"},
        {"/bin/sh -c 'exit 74' sh", 75,
         "mail-registration: /bin/sh could not send the mail for now (exit 74), a failure that may pass"},
        {"/bin/sh -c 'kill -KILL $$' sh", 75, "mail-registration: /bin/sh was ended by signal 9"},
    };
    // The sendmail's endings are mapped: missing or not runnable gives 69, an empty --sendmail
    // gives 2, exits 1 and 78 are passed on, 74 and a signal give 75.
    for (const auto& [sendmail, exitCode, line] : cases) {
        const ChildEnded ended = deliver(mailCommand(sendmail), asJson(12, {}));
        EXPECT_EQ(ended.exitCode, exitCode) << sendmail;
        EXPECT_EQ(lastLine(ended.err), line);
    }
}

// Whether the process runs: not gone, nor a zombie.
bool runs(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    // The state letter follows ") " in /proc/<pid>/stat, so ") Z " marks a zombie; a pid with no
    // stat file cannot be read, which counts as not running.
    return std::getline(stat, line) && line.find(") Z ") == std::string::npos;
}

TEST_F(MailRegistration, StoppedItEndsTheSendmailItWaitsFor)
{
    std::ofstream("registration.json") << asJson(12, {});
    const std::string hangs = "/bin/sh -c 'echo $$; exec sleep 600' sh";
    // exec makes the child mail-registration itself, so the SIGTERM below reaches it and not a
    // shell in between.
    ChildProcess command("/bin/sh", {"-c", "exec " + mailCommand(hangs) + " <registration.json"});
    // The hanging sendmail first prints its pid on standard error and then execs sleep under that
    // same pid.
    const std::optional<std::string> sendmail = command.errorLine(10s);
    ASSERT_TRUE(sendmail && runs(*sendmail));
    command.signal(SIGTERM);
    const ChildEnded ended = command.wait(10s);
    // Stopped while it waits, the command ends 75, to be tried again, and ends its sendmail first.
    EXPECT_EQ(ended.exitCode, 75);
    EXPECT_EQ(lastLine(ended.err), "mail-registration: stopped before the mail was handed over");
    EXPECT_FALSE(runs(*sendmail));
    // Kills a sendmail left running, so it outlives no failed test.
    if (runs(*sendmail))
        kill(std::stoi(*sendmail), SIGKILL);
}

TEST_F(MailRegistration, InputThatIsNoRegistrationIsADataError)
{
    // substr(13) drops the 13 characters of `{"number":12,`, so each spliced case is a valid
    // object whose number is wrong or missing. Other cases cut off Email, use wrong types or bad
    // bytes, or put 4 MiB of spaces before a valid object.
    const std::string cases[] = {
        "",
        "{\"number\":12,",
        "[12]",
        "\xFF{}",
        "{\"Tagare\":{\"a\":1}}",
        "{\"Tagare\":true}",
        "{}",
        "{\"number\":12}",
        "{\"number\":\"12\"," + asJson(12, {}).substr(13),
        "{\"number\":0," + asJson(12, {}).substr(13),
        "{\"number\":true," + asJson(12, {}).substr(13),
        "{" + asJson(12, {}).substr(13),
        asJson(12, {}).substr(0, asJson(12, {}).find(",\"Email\"")) + "}",
        std::string(4 << 20, ' ') + asJson(12, {}),
    };
    for (const std::string& input : cases) {
        const ChildEnded ended = deliver(mailCommand(smtp.sendmailCommand()), input);
        // Every input that is no registration ends 65, the code the server treats as failed for
        // good, with the command's own last line.
        EXPECT_EQ(ended.exitCode, 65) << input.substr(0, 20);
        EXPECT_TRUE(lastLine(ended.err).starts_with("mail-registration: ")) << ended.err;
    }
    // None of these inputs may lead to a mail.
    EXPECT_TRUE(smtp.mails().empty());
}

} // namespace
