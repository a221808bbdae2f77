#include "server/CommandLine.h"
#include "server/Listing.h"
#include "server/ListingTime.h"
#include "server/RegistrationServer.h"
#include "server/RegistrationStore.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <thread>

namespace {

constexpr const char* Name = "registration-server";

int listRegistrations(const ServerOptions& options)
{
    const RegistrationStore store(options.database, RegistrationStore::Purpose::Listing);
    ListingWriter listing(std::cout, options.format);
    bool any = false;
    store.each(options.since, [&](const ReceivedRegistration& registration) {
        listing.write(registration);
        any = true;
    });
    std::cout << std::flush;
    if (!std::cout)
        throw std::runtime_error("cannot write the list");
    if (!any)
        std::cerr << Name << ": no registrations in " << options.database
                  << (options.since.empty() ? "" : " since " + iso8601Of(options.since)) << '\n';
    return 0;
}

// Each connection holds a file descriptor, and the usual soft limit of 1,024 would cap the connections well
// below what the event loop holds with ease; it is raised, within the hard limit.
void allowManyConnections()
{
    constexpr rlim_t Wanted = 8192;
    rlimit limit{};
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    allowManyConnections();
    RegistrationStore store(options.database);
    RegistrationServer server(store, std::clog);
    server.bind(options.host, options.port);
    const bool ipv6 = options.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? '[' + options.host + ']' : options.host;
    std::clog << std::string(Name) + ": listening on http://" + host + ':' + std::to_string(server.port()) +
                     RegistrationServer::Path + ", storing in " + options.database + '\n'
              << std::flush;

    std::thread stopper([&server, &stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    server.run();
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        const ServerOptions options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        switch (options.action) {
        case ServerOptions::Action::Help:
            std::cout << UsageText;
            return 0;
        case ServerOptions::Action::List:
            return listRegistrations(options);
        case ServerOptions::Action::Serve:
            return serve(options);
        }
    } catch (const UsageError& e) {
        std::cerr << Name << ": " << e.what() << '\n' << UsageText;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << Name << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
