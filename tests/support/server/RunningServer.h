#pragma once

#include "server/RegistrationServer.h"
#include "server/store/SqliteStore.h"

#include <memory>
#include <sstream>
#include <string>
#include <thread>

// The registration server in this process, on 127.0.0.1 at a free port and its metrics at another, storing into
// `database`: an SQLite file, or any store. startServerProcess (ServerProcess.h) runs the program as a child
// process instead.
class RunningServer {
public:
    explicit RunningServer(const std::string& database, ServerSettings settings = {},
                           std::chrono::milliseconds busyTimeout = SqliteStore::DefaultBusyTimeout)
        : RunningServer(std::make_unique<SqliteStore>(database, RegistrationStore::Purpose::Storing, busyTimeout),
                        std::move(settings))
    {
    }
    explicit RunningServer(std::unique_ptr<RegistrationStore> store, ServerSettings settings = {})
        : store_(std::move(store)), server_(*store_, log_, std::move(settings))
    {
        server_.bind("127.0.0.1", 0);
        server_.bindMetrics("127.0.0.1", 0);
        thread_ = std::thread([this] { server_.run(); });
    }
    ~RunningServer() { stop(); }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    int port() const { return server_.port(); }
    int metricsPort() const { return server_.metricsPort(); }
    std::string host(const std::string& name = "127.0.0.1") const { return name + ':' + std::to_string(port()); }
    RegistrationStore& store() { return *store_; }
    RegistrationServer& server() { return server_; }

    void stop()
    {
        if (!thread_.joinable())
            return;
        server_.stop();
        thread_.join();
    }
    // The log, complete once stopped.
    std::string log()
    {
        stop();
        return log_.str();
    }

private:
    std::ostringstream log_;
    std::unique_ptr<RegistrationStore> store_;
    RegistrationServer server_;
    std::thread thread_;
};
