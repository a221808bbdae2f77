#pragma once

#include "server/RegistrationStore.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>

namespace httplib {
class Server;
}

class ListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The registration server: takes POST /Morkel.asp with a registration as form data, stores it and answers
// with a Swedish text naming the e-mail address. Everything else is refused with a status of its own:
// 404 for another path, 405 for another method, 413 for a body over MaxBodyBytes, 400 for a body that is
// no registration (a Content-Type other than form data, or no e-mail address in it), 500 when storing
// fails. Writes one line per request to the log.
class RegistrationServer {
public:
    static constexpr const char* Path = "/Morkel.asp";
    static constexpr std::size_t MaxBodyBytes = 64 * 1024;

    RegistrationServer(RegistrationStore& store, std::ostream& log);
    ~RegistrationServer();
    RegistrationServer(const RegistrationServer&) = delete;
    RegistrationServer& operator=(const RegistrationServer&) = delete;

    // Takes the address; port 0 picks a free one. Throws ListenError, saying why, when it is not free.
    void bind(const std::string& host, int port);
    int port() const { return port_; }

    // Serves until stop(), from any thread.
    void run();
    void stop();

private:
    void logLine(const std::string& line);

    std::unique_ptr<httplib::Server> http_;
    std::ostream& log_;
    std::mutex logMutex_;
    int port_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
};
