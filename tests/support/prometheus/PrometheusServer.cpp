/*
 * Starts a Prometheus child process on a loopback port chosen at construction, after writing its
 * scrape configuration into the given folder, and reads single numbers back through its HTTP query
 * API. The destructor sends SIGTERM and waits up to 30 s. query opens a new client on each call
 * and takes the first sample out of the JSON with a regex instead of a parser.
 */
#include "tests/support/prometheus/PrometheusServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <csignal>
#include <fstream>
#include <regex>

namespace {

// A port free a moment ago; Prometheus takes it at once.
int freePort()
{
    // Binding to port 0 lets the kernel pick a port, and closing the socket frees it again; 0
    // comes back when the socket cannot be bound.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

} // namespace

PrometheusServer::PrometheusServer(const std::string& folder, int targetPort) : port_(freePort())
{
    const std::string config = folder + "/prometheus.yml";
    std::ofstream(config) << "global:\n"
                             "  scrape_interval: 1s\n"
                             "  evaluation_interval: 1s\n"
                             "scrape_configs:\n"
                             "  - job_name: kundregistrering-server\n"
                             "    static_configs:\n"
                             "      - targets: ['127.0.0.1:"
                          << targetPort << "']\n";
    process_ = std::make_unique<ChildProcess>(
        PROMETHEUS_PROGRAM,
        std::vector<std::string>{"--config.file=" + config, "--storage.tsdb.path=" + folder + "/data",
                                 "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--log.level=warn"});
}

PrometheusServer::~PrometheusServer()
{
    process_->signal(SIGTERM);
    process_->wait(std::chrono::seconds(30));
}

std::optional<double> PrometheusServer::query(const std::string& expression) const
{
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(30));
    const auto result = client.Get("/api/v1/query", httplib::Params{{"query", expression}}, httplib::Headers{});
    std::smatch found;
    // Matches a two-element "value" array such as [12.3,"3.5"] and captures the quoted sample;
    // only the first match in the body is used.
    static const std::regex value("\"value\":\\[[^,\\]]+,\"([^\"]+)\"\\]");
    if (!result || result->status != 200 || !std::regex_search(result->body, found, value))
        return std::nullopt;
    return std::stod(found[1]);
}
