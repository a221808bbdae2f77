#include "tests/support/postgres/PostgresCluster.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/shm.h>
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

// Starts `arguments` as `account`, its output appended to `log`, in a process group of its own (which its own
// children join). Should this process's thread that started it end, the program is sent `deathSignal` (0: nothing).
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
        setpgid(0, 0);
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
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Connection connect(const std::string& conninfo)
{
    Connection connection(PQconnectdb(conninfo.c_str()), PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot reach PostgreSQL: ") + PQerrorMessage(connection.get()));
    return connection;
}

// The first value the statement answers ("" when it answers no rows); throws when it fails.
std::string firstValue(PGconn* connection, const std::string& sql, const std::vector<std::string>& parameters = {})
{
    std::vector<const char*> values;
    for (const std::string& parameter : parameters)
        values.push_back(parameter.c_str());
    const Result result(
        PQexecParams(connection, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
        PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
    return PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "";
}

} // namespace

PostgresCluster::PostgresCluster(Durability durability)
{
    makeFolder();
    try {
        initialise(durability);
        start();
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

PostgresCluster::PostgresCluster(const StandbyOf& standby)
{
    makeFolder();
    try {
        copy(standby);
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

void PostgresCluster::makeFolder()
{
    const Account account = clusterAccount();
    uid_ = account.uid;
    gid_ = account.gid;
    folder_ = createFolder(account);
}

// Runs a program of PostgreSQL's as the cluster's user to its end, its output in the folder's `log`.
void PostgresCluster::run(const std::vector<std::string>& arguments, const char* log) const
{
    const int status = waitForEnd(spawn(arguments, {uid_, gid_}, folder_ / log, 0));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::filesystem::path(arguments.front()).filename().string() +
                                 " failed: " + logTail());
}

// A cluster in folder/data whose superuser is "postgres" whoever runs it, in UTF-8 without a locale's rules,
// and a server that listens on nothing but its socket in the folder. Its dynamic shared memory is kept in
// files of the folder, not in /dev/shm, where a killed server would leave it.
void PostgresCluster::initialise(Durability durability)
{
    const std::filesystem::path data = folder_ / "data";
    run({(Programs / "initdb").string(), "--pgdata=" + data.string(), std::string("--username=") + Superuser,
         "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync", "--no-instructions"},
        "initdb.log");
    std::ofstream conf(data / "postgresql.conf", std::ios::app);
    conf << "listen_addresses = ''\n"
         << "unix_socket_directories = " << quotedValue(folder_.string()) << '\n'
         << "port = " << Port << '\n'
         << "dynamic_shared_memory_type = mmap\n"
         << (durability == Durability::Fast ? "fsync = off\nfull_page_writes = off\n" : "");
    if (!conf.flush())
        throw std::runtime_error("cannot write PostgreSQL's settings in " + data.string());
}

// The primary's data as of now, its settings with it, and the connection that made the copy as the standby's
// primary_conninfo, which gives the standby's name as application_name; then the socket of this folder.
void PostgresCluster::copy(const StandbyOf& standby)
{
    const std::filesystem::path data = folder_ / "data";
    run({(Programs / "pg_basebackup").string(), "--pgdata=" + data.string(),
         "--dbname=" + standby.primary.connectionString("postgres") + " application_name=" + quotedValue(standby.name),
         "--write-recovery-conf", "--checkpoint=fast", "--wal-method=stream", "--no-sync"},
        "basebackup.log");
    std::ofstream conf(data / "postgresql.conf", std::ios::app);
    conf << "unix_socket_directories = " << quotedValue(folder_.string()) << '\n';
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
                ::kill(pid_, SIGQUIT);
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
    ::kill(pid_, SIGINT);
    waitForEnd(pid_);
    pid_ = -1;
}

// SIGKILL to the server's process group: the postmaster and every process it started.
void PostgresCluster::kill()
{
    if (!running())
        return;
    ::kill(-pid_, SIGKILL);
    waitForEnd(pid_);
    pid_ = -1;
    removeSharedMemory();
}

// The System V segment a server keeps while it runs, which a server killed leaves behind: its id is the second
// number of postmaster.pid's seventh line.
void PostgresCluster::removeSharedMemory() const
{
    std::ifstream lock(folder_ / "data" / "postmaster.pid");
    std::string line;
    for (int i = 0; i < 7; ++i)
        std::getline(lock, line);
    std::istringstream numbers(line);
    unsigned long key = 0;
    int id = -1;
    if (numbers >> key >> id)
        shmctl(id, IPC_RMID, nullptr);
}

void PostgresCluster::promote()
{
    const Connection connection = connect(connectionString("postgres"));
    if (firstValue(connection.get(), "SELECT pg_promote(true, 600)") != "t")
        throw std::runtime_error("the standby was not promoted: " + logTail());
}

void PostgresCluster::requireSynchronousStandby(const std::string& name)
{
    const Connection connection = connect(connectionString("postgres"));
    std::unique_ptr<char, decltype(&PQfreemem)> literal(PQescapeLiteral(connection.get(), name.c_str(), name.size()),
                                                        PQfreemem);
    firstValue(connection.get(), "ALTER SYSTEM SET synchronous_standby_names = " + std::string(literal.get()));
    firstValue(connection.get(), "SELECT pg_reload_conf()");
}

std::string PostgresCluster::replicationTo(const std::string& name) const
{
    const Connection connection = connect(connectionString("postgres"));
    return firstValue(connection.get(), "SELECT sync_state FROM pg_stat_replication WHERE application_name = $1",
                      {name});
}

std::string PostgresCluster::createDatabase(const std::string& name)
{
    const Connection connection = connect(connectionString("postgres"));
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
    for (const char* name : {"initdb.log", "basebackup.log", "postgres.log"}) {
        std::ifstream log(folder_ / name);
        std::stringstream text;
        text << log.rdbuf();
        tail += text.str();
    }
    constexpr std::size_t Longest = 2000;
    return tail.size() > Longest ? "..." + tail.substr(tail.size() - Longest) : tail;
}

std::string readWriteConnectionString(const std::vector<const PostgresCluster*>& clusters, const std::string& database)
{
    std::string hosts, ports;
    for (const PostgresCluster* cluster : clusters) {
        hosts += (hosts.empty() ? "" : ",") + cluster->folder().string();
        ports += (ports.empty() ? "" : ",") + std::to_string(Port);
    }
    return "host=" + quotedValue(hosts) + " port=" + ports + " user=" + PostgresCluster::Superuser +
           " dbname=" + quotedValue(database) + " target_session_attrs=read-write";
}
