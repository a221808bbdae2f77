#include "tests/support/postgres/PostgresCluster.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

const std::filesystem::path Programs = "/usr/lib/postgresql/15/bin";
// The socket's name carries the port; on a socket of its own folder any port will do.
constexpr int Port = 5432;
constexpr auto StartLimit = std::chrono::minutes(2);

struct Account {
    uid_t uid;
    gid_t gid;
};

// Who runs the cluster: this process's user, unless that is root, whom PostgreSQL refuses.
Account clusterAccount()
{
    if (geteuid() != 0)
        return {geteuid(), getegid()};
    for (const char* name : {"postgres", "nobody"})
        if (const passwd* user = getpwnam(name))
            return {user->pw_uid, user->pw_gid};
    throw std::runtime_error("PostgreSQL will not run as root, and there is no postgres or nobody user");
}

std::filesystem::path createFolder(const Account& account)
{
    std::string name = (std::filesystem::temp_directory_path() / "kundregistrering-postgres-XXXXXX").string();
    if (!mkdtemp(name.data()))
        throw std::runtime_error("cannot make a folder for PostgreSQL in " + name);
    // Others may reach the socket in it, such as a child process that obeys file permissions.
    if (chmod(name.c_str(), 0755) != 0 || chown(name.c_str(), account.uid, account.gid) != 0)
        throw std::runtime_error("cannot hand " + name + " to PostgreSQL's user");
    return name;
}

// Starts `arguments` as `account`, its output appended to `log`. Should this process's thread that started it
// end, the program is sent `deathSignal` (0: nothing).
pid_t spawn(const std::vector<std::string>& arguments, const Account& account, const std::filesystem::path& log,
            int deathSignal)
{
    std::vector<char*> argv;
    for (const std::string& word : arguments)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const bool other = account.uid != geteuid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Between fork and exec only async-signal-safe calls; the death signal after the change of user,
        // which clears it.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        if (other && (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0))
            _exit(126);
        if (deathSignal != 0)
            prctl(PR_SET_PDEATHSIG, deathSignal);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    close(in);
    if (pid < 0)
        throw std::runtime_error("cannot start " + arguments.front());
    return pid;
}

int waitForEnd(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string quotedValue(const std::string& value)
{
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '\'';
}

std::string percentEncoded(const std::string& text)
{
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += char(c);
        } else {
            constexpr char Hex[] = "0123456789ABCDEF";
            encoded += {'%', Hex[c >> 4], Hex[c & 15]};
        }
    }
    return encoded;
}

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

} // namespace

PostgresCluster::PostgresCluster(Durability durability)
{
    const Account account = clusterAccount();
    uid_ = account.uid;
    gid_ = account.gid;
    folder_ = createFolder(account);
    try {
        initialise(durability);
        start();
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

PostgresCluster::~PostgresCluster()
{
    if (running())
        stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// A cluster in folder/data whose superuser is "postgres" whoever runs it, in UTF-8 without a locale's rules,
// and a server that listens on nothing but its socket in the folder.
void PostgresCluster::initialise(Durability durability)
{
    const std::filesystem::path data = folder_ / "data";
    const pid_t initdb =
        spawn({(Programs / "initdb").string(), "--pgdata=" + data.string(), std::string("--username=") + Superuser,
               "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync", "--no-instructions"},
              {uid_, gid_}, folder_ / "initdb.log", 0);
    const int status = waitForEnd(initdb);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("initdb failed: " + logTail());
    std::ofstream conf(data / "postgresql.conf", std::ios::app);
    conf << "listen_addresses = ''\n"
         << "unix_socket_directories = " << quotedValue(folder_.string()) << '\n'
         << "port = " << Port << '\n'
         << (durability == Durability::Fast ? "fsync = off\nfull_page_writes = off\n" : "");
    if (!conf.flush())
        throw std::runtime_error("cannot write PostgreSQL's settings in " + data.string());
}

void PostgresCluster::start()
{
    if (running())
        return;
    pid_ = spawn({(Programs / "postgres").string(), "-D", (folder_ / "data").string()}, {uid_, gid_},
                 folder_ / "postgres.log", SIGQUIT);
    const std::string conninfo = connectionString("postgres");
    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    while (PQping(conninfo.c_str()) != PQPING_OK) {
        int status = 0;
        const bool ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended || std::chrono::steady_clock::now() >= deadline) {
            if (!ended) {
                kill(pid_, SIGQUIT);
                waitForEnd(pid_);
            }
            pid_ = -1;
            throw std::runtime_error("PostgreSQL did not start: " + logTail());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// SIGINT is PostgreSQL's fast shutdown.
void PostgresCluster::stop()
{
    if (!running())
        return;
    kill(pid_, SIGINT);
    waitForEnd(pid_);
    pid_ = -1;
}

std::string PostgresCluster::createDatabase(const std::string& name)
{
    const Connection connection(PQconnectdb(connectionString("postgres").c_str()), PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot reach PostgreSQL: ") + PQerrorMessage(connection.get()));
    std::unique_ptr<char, decltype(&PQfreemem)> identifier(
        PQescapeIdentifier(connection.get(), name.c_str(), name.size()), PQfreemem);
    const std::unique_ptr<PGresult, decltype(&PQclear)> created(
        PQexec(connection.get(), ("CREATE DATABASE " + std::string(identifier.get())).c_str()), PQclear);
    if (PQresultStatus(created.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error("cannot create database " + name + ": " + PQerrorMessage(connection.get()));
    return connectionString(name);
}

std::string PostgresCluster::connectionString(const std::string& database) const
{
    return "host=" + quotedValue(folder_.string()) + " port=" + std::to_string(Port) + " user=" + Superuser +
           " dbname=" + quotedValue(database);
}

std::string PostgresCluster::uri(const std::string& database) const
{
    return std::string("postgresql://") + Superuser + "@/" + percentEncoded(database) +
           "?host=" + percentEncoded(folder_.string()) + "&port=" + std::to_string(Port);
}

std::string PostgresCluster::logTail() const
{
    std::string tail;
    for (const char* name : {"initdb.log", "postgres.log"}) {
        std::ifstream log(folder_ / name);
        std::stringstream text;
        text << log.rdbuf();
        tail += text.str();
    }
    constexpr std::size_t Longest = 2000;
    return tail.size() > Longest ? "..." + tail.substr(tail.size() - Longest) : tail;
}
