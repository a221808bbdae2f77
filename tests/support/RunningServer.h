/*
 * Runs the registration server on its own thread for one test, on a port the system picks, with
 * its log captured in memory. log_ and store_ are declared before server_, which is given them, so
 * they are built first and outlive it.
 */
#pragma once

#include "server/RegistrationServer.h"
#include "server/store/SqliteStore.h"

#include <sstream>
#include <string>
#include <thread>

// The registration server in this process, on 127.0.0.1 at a free port, storing into `database`.
class RunningServer {
public:
    explicit RunningServer(const std::string& database, ServerSettings settings = {},
                           std::chrono::milliseconds busyTimeout = SqliteStore::DefaultBusyTimeout)
        : store_(database, RegistrationStore::Purpose::Storing, busyTimeout), server_(store_, log_, std::move(settings))
    {
        server_.bind("127.0.0.1", 0);
        thread_ = std::thread([this] { server_.run(); });
    }
    ~RunningServer() { stop(); }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    int port() const { return server_.port(); }
    std::string host(const std::string& name = "127.0.0.1") const { return name + ':' + std::to_string(port()); }
    SqliteStore& store() { return store_; }

    void stop()
    {
        // A second stop, or the destructor after log, returns here.
        if (!thread_.joinable())
            return;
        server_.stop();
        thread_.join();
    }
    // The log, complete once stopped.
    std::string log()
    {
        // Stopping first ensures the server thread no longer writes to the stream while it is
        // read.
        stop();
        return log_.str();
    }

private:
    std::ostringstream log_;
    SqliteStore store_;
    RegistrationServer server_;
    std::thread thread_;
};
