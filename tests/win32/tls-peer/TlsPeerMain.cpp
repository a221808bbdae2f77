// A Linux process the Windows tests talk to over 127.0.0.1: HTTPS servers, one per certificate, each answering
// every request with a short reply. Wine's programs cannot start it, so a ctest fixture does (tls-peers); the
// tests read what happened from files in its folder:
//   NAME.port           the port NAME listens on, once it listens
//   NAME.connections    how many connections it accepted, TLS handshake or not
//   NAME.request.N      the raw bytes of the N-th request that arrived over TLS
// Usage: tls-peer FOLDER NAME CERTIFICATE KEY [NAME CERTIFICATE KEY...]; runs until SIGTERM.
#include "tests/support/http/LoopbackServer.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;

const std::string ReplyBody = "Tack, mottaget \xC3\xB6ver TLS";
const std::string Reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                          std::to_string(ReplyBody.size()) + "\r\n\r\n" + ReplyBody;

// Written whole, then renamed: a reader never sees half a file.
void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    const std::filesystem::path partial = file.string() + ".partial";
    std::ofstream(partial, std::ios::binary) << bytes;
    std::filesystem::rename(partial, file);
}

struct Peer {
    Peer(const std::filesystem::path& folder, const std::string& name, const TlsIdentity& identity)
        : prefix(folder / name), server([this](Connection& c) { answer(c); }, identity)
    {
        writeFile(prefix.string() + ".port", server.host().substr(server.host().find(':') + 1));
    }

    // Records the request before it answers: once the client has the reply, the file is there.
    void answer(Connection& c)
    {
        const std::string request = c.readRequest();
        if (request.empty())
            return;
        writeFile(prefix.string() + ".request." + std::to_string(++requests), request);
        c.send(Reply);
    }

    void reportConnections()
    {
        if (server.connections() != reported)
            writeFile(prefix.string() + ".connections", std::to_string(reported = server.connections()));
    }

    std::filesystem::path prefix;
    int requests = 0;
    int reported = -1;
    LoopbackServer server;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::cerr << "usage: tls-peer FOLDER NAME CERTIFICATE KEY [NAME CERTIFICATE KEY...]\n";
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 2; i + 2 < argc; i += 3)
        peers.push_back(std::make_unique<Peer>(argv[1], argv[i], TlsIdentity{argv[i + 1], argv[i + 2]}));
    while (!stopping) {
        for (const auto& peer : peers)
            peer->reportConnections();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
