#pragma once

#include "tests/support/server/OpenFiles.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// Connections to a server on 127.0.0.1 that send nothing, held open while this object lives, `perClient` from
// each loopback address from 127.0.0.2 on, so that they are many clients' and stay within what the server lets
// one client hold. Raises the process's soft limit of open files when it is too low for them and the server's
// side of each.
class IdleConnections {
public:
    static constexpr std::size_t PerClient = 16;

    IdleConnections(int port, std::size_t count)
    {
        allowOpenFiles(2 * count + 256);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::size_t i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                fail("socket");
            sockets_.push_back(fd);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + std::uint32_t(i / PerClient));
            if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
                fail("bind");
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                fail("connect");
        }
    }
    ~IdleConnections() { closeAll(); }
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

private:
    void fail(const char* what)
    {
        const std::string reason = std::strerror(errno);
        closeAll();
        throw std::runtime_error(std::string("idle connection: ") + what + ": " + reason);
    }

    void closeAll()
    {
        for (const int fd : sockets_)
            close(fd);
        sockets_.clear();
    }

    std::vector<int> sockets_;
};
