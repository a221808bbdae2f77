#include "tests/server/SmtpRecorder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The parent's environment, which spawnServer copies into the server's environment after dropping
// every PYTHON* variable.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const Python = "/usr/bin/python3";
const char* const Msmtp = "/usr/bin/msmtp";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// std::getline drops each '\n' and yields no empty last element after a final newline, so "a\nb\n"
// gives two lines and an empty text gives none.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// std::equal over both full ranges is false when the lengths differ, so only equal-length names
// can match, compared byte by byte after tolower; the cast to unsigned char keeps bytes above 127
// valid input for tolower.
bool sameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int freePort()
{
    // Binding port 0 lets the kernel choose an unused port, which getsockname reads back. The
    // socket is closed before the server binds, so another process can take the port in between;
    // start retries when that happens.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    close(fd);
    return ntohs(address.sin_port);
}

// Whether an SMTP server greets on the port.
bool greets(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    // The receive timeout bounds recv, so a server that accepts a connection but never greets
    // cannot stall launch's polling loop.
    const timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char greeting[4] = {};
    // MSG_WAITALL waits for all four bytes. A refused connection, a short read or any reply other
    // than "220 " counts as no greeting.
    const bool greeted = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                         recv(fd, greeting, sizeof greeting, MSG_WAITALL) == sizeof greeting &&
                         std::string_view(greeting, sizeof greeting) == "220 ";
    close(fd);
    return greeted;
}

// aiosmtpd with the recording handler, its output appended to `log`.
pid_t spawnServer(const std::string& listen, const std::filesystem::path& records, const std::filesystem::path& log)
{
    // With -l the listen address follows, and with -c the handler class follows with the records
    // folder as its argument.
    std::vector<std::string> words{
        Python, "-m", "aiosmtpd", "-n", "-l", listen, "-c", "smtp_recorder.Recorder", records.string()};
    // The handler's directory goes on PYTHONPATH. Each inherited variable starting with PYTHON is
    // dropped, so the parent's Python settings cannot change what the server loads.
    std::vector<std::string> variables{"PYTHONPATH=" SMTP_RECORDER_HANDLER_DIR, "PYTHONDONTWRITEBYTECODE=1"};
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with("PYTHON"))
            variables.emplace_back(*variable);
    // argv and envp point into words and variables, which must stay alive until posix_spawn
    // returns; both arrays end with the nullptr that posix_spawn requires.
    std::vector<char*> argv, envp;
    for (std::string& word : words)
        argv.push_back(word.data());
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Stdin is /dev/null. Stdout is appended to the log and stderr is duplicated from it, so after
    // restarts the log holds every run's output, which start puts into its exception.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno; a nonzero value means no child
    // was created.
    const int failed = posix_spawn(&pid, Python, &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (failed)
        throw std::runtime_error(std::string("cannot start ") + Python);
    return pid;
}

void writeMsmtpConfiguration(const std::filesystem::path& file, int port)
{
    std::ofstream(file) << "account default\nhost 127.0.0.1\nport " << port << "\nfrom " << SmtpRecorder::DefaultSender
                        << "\nauth off\ntls off\ntimeout 60\n";
    // The file is left readable and writable by its owner only.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Each mail is a subfolder of files. The sender file loses its last character, the trailing
// newline. Recipients come one per line. Each header line is split at its first ": ", so "Subject:
// a: b" gives ("Subject", "a: b"), and a line without ": " becomes a name with an empty value.
RecordedMail recordedMail(const std::filesystem::path& folder)
{
    RecordedMail mail;
    mail.sender = readFile(folder / "sender");
    if (!mail.sender.empty())
        mail.sender.pop_back();
    mail.recipients = linesOf(readFile(folder / "recipients"));
    mail.message = readFile(folder / "message");
    for (const std::string& line : linesOf(readFile(folder / "headers"))) {
        const std::size_t colon = line.find(": ");
        mail.headers.emplace_back(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
    }
    mail.body = readFile(folder / "body");
    return mail;
}

} // namespace

// Keeps file order, so a field that appears twice yields both values; an absent name gives an
// empty vector.
std::vector<std::string> RecordedMail::header(std::string_view name) const
{
    std::vector<std::string> values;
    for (const auto& [field, value] : headers)
        if (sameName(field, name))
            values.push_back(value);
    return values;
}

SmtpRecorder::SmtpRecorder(std::filesystem::path folder) : folder_(std::move(folder))
{
    // create_directories does not fail when the folder exists, so a recorder made on an existing
    // folder keeps the mails recorded earlier.
    std::filesystem::create_directories(folder_ / "mails");
    start();
}

SmtpRecorder::~SmtpRecorder() { stop(); }

void SmtpRecorder::start()
{
    // Does nothing while a server runs.
    if (pid_ > 0)
        return;
    // A port found free may be taken before the server binds it; only then is another one tried.
    const bool choosing = port_ == 0;
    // Five attempts only when this call chose the port. A port kept from an earlier start gets a
    // single try, because choosing another would break the same-port promise made to a restarted
    // server.
    for (int attempt = 0; attempt < (choosing ? 5 : 1); ++attempt) {
        if (choosing)
            port_ = freePort();
        if (launch())
            return;
    }
    // Every attempt failed; the whole log, from all runs, goes into the message.
    throw std::runtime_error("the SMTP server did not start on port " + std::to_string(port_) + ":\n" +
                             readFile(folder_ / "smtp.log"));
}

// Returns false, with pid_ at -1, if the child exits before greeting or if 30 seconds pass without
// a greeting. Returns true only once the port has answered 220.
bool SmtpRecorder::launch()
{
    pid_ = spawnServer("127.0.0.1:" + std::to_string(port_), folder_ / "mails", folder_ / "smtp.log");
    const auto limit = Clock::now() + 30s;
    while (!greets(port_)) {
        // WNOHANG reaps an exited child without blocking. A reaped pid must not be killed or
        // waited on again, so pid_ is reset here instead of calling stop.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (Clock::now() > limit) {
            // stop kills and reaps the silent child and resets pid_.
            stop();
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Written only after the greeting, with the port the server actually listens on.
    writeMsmtpConfiguration(folder_ / "msmtprc", port_);
    return true;
}

void SmtpRecorder::stop()
{
    if (pid_ <= 0)
        return;
    // SIGTERM is followed by a blocking waitpid, so the child has exited and been reaped before
    // stop returns; a later start reuses port_.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::vector<RecordedMail> SmtpRecorder::mails() const
{
    std::vector<std::filesystem::path> arrived;
    // Entries whose name starts with '.' are skipped; the remaining subfolders are sorted by path,
    // and that order is what mails reports.
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "mails"))
        if (!entry.path().filename().string().starts_with('.'))
            arrived.push_back(entry.path());
    std::sort(arrived.begin(), arrived.end());
    std::vector<RecordedMail> mails;
    for (const auto& folder : arrived)
        mails.push_back(recordedMail(folder));
    return mails;
}

// Polls mails every 20 ms. It returns as soon as at least count mails are there, possibly more.
// After limit it returns what has arrived, possibly fewer. A zero limit reads once.
std::vector<RecordedMail> SmtpRecorder::waitForMails(std::size_t count, std::chrono::milliseconds limit) const
{
    const auto end = Clock::now() + limit;
    std::vector<RecordedMail> arrived = mails();
    while (arrived.size() < count && Clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        arrived = mails();
    }
    return arrived;
}

std::string SmtpRecorder::sendmailCommand() const
{
    // The --file argument is quoted as one shell word, so a folder path with spaces or quotes
    // stays whole.
    return std::string(Msmtp) + ' ' + shellQuoted("--file=" + (folder_ / "msmtprc").string());
}

std::string SmtpRecorder::deliverCommand(const std::string& recipient) const
{
    // sendmailCommand is several words, so it is quoted again as one argument to --sendmail. For a
    // folder /t this gives '/usr/bin/msmtp '\''--file=/t/msmtprc'\'''.
    return shellQuoted(MAIL_REGISTRATION_COMMAND) + " --sendmail " + shellQuoted(sendmailCommand()) + ' ' +
           shellQuoted(recipient);
}

std::string shellQuoted(std::string_view word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + '\'';
}
