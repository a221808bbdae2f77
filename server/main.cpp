/*
 * Parses the command line and runs one of five actions: print usage, list registrations, make
 * registrations due for delivery again, back up the database, or serve. The actions other than
 * serving open the store for listing and report on standard error. Serving opens the store
 * normally, binds the HTTP listener and, when asked, the metrics listener, and runs until SIGINT
 * or SIGTERM. Usage errors exit with 2 and other exceptions with 1, each after a message.
 */
#include "server/CommandLine.h"
#include "server/RegistrationServer.h"
#include "server/listing/Listing.h"
#include "server/listing/ListingTime.h"
#include "server/store/OpenStore.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <thread>

namespace {

constexpr const char* Name = "registration-server";

int listRegistrations(const ServerOptions& options)
{
    const auto store = openStore(options.database, RegistrationStore::Purpose::Listing);
    ListingWriter listing(std::cout, options.format);
    // Records whether the callback ran, so that an empty result can be reported.
    bool any = false;
    store->each({.since = options.since, .undeliveredOnly = options.undelivered},
                [&](const ReceivedRegistration& registration) {
                    listing.write(registration);
                    any = true;
                });
    // Flushing first makes a failed write show in the stream state, and the throw below turns it
    // into exit status 1 through main.
    std::cout << std::flush;
    if (!std::cout)
        throw std::runtime_error("cannot write the list");
    // An empty listing still exits 0. The note goes to standard error so that standard output
    // holds only the listing.
    if (!any)
        std::cerr << Name << ": no " << (options.undelivered ? "undelivered " : "") << "registrations in "
                  << shownDatabase(options.database) << (options.since ? " since " + iso8601Of(*options.since) : "")
                  << '\n';
    return 0;
}

// A server that runs on the same file takes the change up within a second.
int redeliver(const ServerOptions& options)
{
    const auto store = openStore(options.database, RegistrationStore::Purpose::Listing);
    const int count = store->redeliver(options.redeliver);
    // Only a specific registration number that changed nothing is an error; with no number given,
    // a count of zero is reported and exits 0.
    if (options.redeliver && count == 0) {
        std::cerr << Name << ": no registration " << *options.redeliver << " to deliver in "
                  << shownDatabase(options.database) << '\n';
        return 1;
    }
    std::cerr << Name << ": " << count << (count == 1 ? " registration" : " registrations")
              << " due for delivery again\n";
    return 0;
}

int backUp(const ServerOptions& options)
{
    const auto store = openStore(options.database, RegistrationStore::Purpose::Listing);
    store->backUpTo(options.backupFile);
    std::cerr << Name << ": " << shownDatabase(options.database) << " backed up to " << options.backupFile << '\n';
    return 0;
}

std::string urlOf(const std::string& host, int port)
{
    const bool ipv6 = host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? '[' + host + ']' : host) + ':' + std::to_string(port);
}

ServerSettings settingsOf(const ServerOptions& options)
{
    ServerSettings settings;
    // An empty reply option keeps the settings' own reply.
    if (!options.reply.empty())
        settings.reply = options.reply;
    settings.delivery.command = options.deliver;
    // value_or keeps the settings' default when the option was not given.
    settings.delivery.timeLimit = options.deliverTimeout.value_or(settings.delivery.timeLimit);
    settings.delivery.firstWait = options.deliverRetry.value_or(settings.delivery.firstWait);
    settings.clients = options.clients;
    return settings;
}

// Each connection holds a file descriptor, and the usual soft limit of 1,024 would cap the connections well
// below what the event loop holds with ease; it is raised, within the hard limit.
void allowManyConnections()
{
    constexpr rlim_t Wanted = 8192;
    rlimit limit{};
    // The limit is only ever raised. With a hard limit below 8192 the soft limit goes up to the
    // hard one, and a failing call leaves the limit as it was.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < Wanted) {
        limit.rlim_cur = std::min(Wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Serves until SIGINT or SIGTERM, which a thread of its own waits for, so that the server stops in an
// orderly way and the database is closed.
int serve(const ServerOptions& options)
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any other thread starts, so the threads made later inherit the mask, and the
    // stopper's sigwait is what takes these signals.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A delivery command that exits before it has read its input must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    allowManyConnections();
    const auto store = openStore(options.database);
    RegistrationServer server(*store, std::clog, settingsOf(options));
    server.bind(options.host, options.port);
    if (options.metrics)
        server.bindMetrics(options.metricsHost, options.metricsPort);
    // Built as one string so that the startup lines come out together.
    std::clog << std::string(Name) + ": listening on " + urlOf(options.host, server.port()) +
                     std::string(RegistrationServer::Path) + ", storing in " + shownDatabase(options.database) + '\n'
              << (options.metrics
                      ? std::string(Name) + ": metrics on " + urlOf(options.metricsHost, server.metricsPort()) +
                            std::string(MetricsPath) + '\n'
                      : std::string())
              << (options.deliver.empty() ? std::string(Name) + ": no --deliver command: registrations stay due\n"
                                          : std::string(Name) + ": delivering with: " + options.deliver + '\n')
              << std::flush;

    // Captures by reference; both server and stopSignals outlive the thread because it is joined
    // before serve returns.
    std::thread stopper([&server, &stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    server.run();
    // When run returns without a signal, the stopper is still in sigwait. A SIGTERM sent to it
    // stays pending while blocked, so sigwait takes it, calls stop, and lets the join finish.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        // argv[0], the program name, is skipped.
        const ServerOptions options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        switch (options.action) {
        case ServerOptions::Action::Help:
            std::cout << UsageText;
            return 0;
        case ServerOptions::Action::List:
            return listRegistrations(options);
        case ServerOptions::Action::Redeliver:
            return redeliver(options);
        case ServerOptions::Action::Backup:
            return backUp(options);
        case ServerOptions::Action::Serve:
            return serve(options);
        }
    } catch (const UsageError& e) {
        // The usage text follows the message so that the right form of the command is shown.
        std::cerr << Name << ": " << e.what() << '\n' << UsageText;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << Name << ": " << e.what() << '\n';
        return 1;
    }
    // Reached only if action holds none of the listed values.
    return 0;
}
