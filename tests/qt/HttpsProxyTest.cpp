/*
 * Starts the registration server, a test CA and an nginx built from the server package's example
 * site, then sends a registration through HttpControl over https and checks what the server
 * stored. HttpsProxy rewrites the example's listen address, certificate paths and upstream
 * address. It writes a minimal nginx.conf that includes the site and keeps nginx in the
 * foreground, and stops nginx with SIGTERM when destroyed. ready polls the port until nginx
 * accepts connections, and log collects nginx's stderr for the failure message.
 */
#include "qt/HttpControl.h"
#include "registration/RegistrationBody.h"
#include "registration/RegistrationFile.h"
#include "registration/ReplyText.h"
#include "registration/SendRegistration.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/TestCertificateAuthority.h"
#include "tests/support/server/ChildProcess.h"
#include "tests/support/server/RunningServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns connect's result, 0 when something accepts on the port, and closes the socket either
// way.
int loopbackConnect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    return connected;
}

// A port no one listens on just now.
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// nginx in front of the registration server, set up by the example the server's package ships, with only
// its address, certificate and the server's port changed: 127.0.0.1 for every address in a test.
class HttpsProxy {
public:
    HttpsProxy(const std::filesystem::path& dir, const TlsIdentity& identity, const std::string& serverHost)
        : port_(freePort())
    {
        std::string site = fileText(NGINX_EXAMPLE);
        // The shipped example is kept as it is except for these values; the IPv6 listen line is
        // removed so nginx binds no IPv6 address.
        site = std::regex_replace(site, std::regex("listen 443 ssl;"),
                                  "listen 127.0.0.1:" + std::to_string(port_) + " ssl;");
        site = std::regex_replace(site, std::regex(" *listen \\[::\\]:443 ssl;\n"), "");
        // The captured spaces are written back, so each directive keeps the example's layout.
        site = std::regex_replace(site, std::regex("ssl_certificate( +)\\S+;"),
                                  "ssl_certificate$1" + identity.certificateFile + ";");
        site = std::regex_replace(site, std::regex("ssl_certificate_key( +)\\S+;"),
                                  "ssl_certificate_key$1" + identity.keyFile + ";");
        // The example's upstream address becomes the running server's host and port.
        site = std::regex_replace(site, std::regex("127\\.0\\.0\\.1:8080"), serverHost);
        std::ofstream(dir / "site.conf") << site;
        // daemon and master_process off keep nginx a single foreground process that SIGTERM stops;
        // the temp paths are relative to the prefix given by -p, so the files nginx writes stay in
        // the test directory.
        std::ofstream(dir / "nginx.conf") << "daemon off;\nmaster_process off;\npid nginx.pid;\nerror_log stderr;\n"
                                          << "events {}\nhttp {\n    access_log off;\n"
                                          << "    client_body_temp_path body;\n    proxy_temp_path proxy;\n"
                                          << "    fastcgi_temp_path fastcgi;\n    uwsgi_temp_path uwsgi;\n"
                                          << "    scgi_temp_path scgi;\n    include site.conf;\n}\n";
        nginx_.emplace("/usr/sbin/nginx", std::vector<std::string>{"-e", "stderr", "-p", dir.string() + '/', "-c",
                                                                   (dir / "nginx.conf").string()});
    }
    ~HttpsProxy()
    {
        // The constructor always sets nginx_, so it is signalled without a check.
        nginx_->signal(SIGTERM);
        nginx_->wait(30s);
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    bool ready()
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (loopbackConnect(port_) != 0)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(10ms);
        return true;
    }
    // Waits up to 30 s for nginx to end and returns what it wrote to stderr.
    std::string log() { return nginx_->wait(30s).err; }

private:
    int port_;
    std::optional<ChildProcess> nginx_;
};

// The program's exchange over https, as its https build makes it, reaches the registration server through
// the reverse proxy of the server package's example, with a certificate for 127.0.0.1 that the client verifies.
TEST(HttpsProxy, TheProgramRegistersOverHttpsThroughTheExampleProxy)
{
    CurrentTemporaryDirectory dir;
    dir.write("MORKEL.INI", "[Register]\nTagare=Åsa Öberg & Söner\nOrt=Malmö\nDealer=Őrs Data\n");
    TestCertificateAuthority authority;
    RunningServer server(dir.file("registrations.db").string());
    HttpsProxy proxy(dir.path(), authority.issue("IP:127.0.0.1"), server.host());
    ASSERT_TRUE(proxy.ready()) << proxy.log();

    HttpControl http;
    http.setURL(registrationUrl(proxy.host(), "https"));
    http.setTimeout(30s);
    http.setCaInfo(authority.certificateFile());
    const HttpReply reply = http.request(buildRegistrationBody(readRegistrationValues(), u"kund@exempel.se"));
    EXPECT_EQ(replyText(reply), u"Tack! Licensnyckeln skickas till kund@exempel.se.");

    const auto stored = server.store().all();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().values[0], "Åsa Öberg & Söner");
    EXPECT_EQ(stored.front().values[5], "Malmö");
    // Ő is outside windows-1252, so it is stored as a numeric character reference, while the
    // characters windows-1252 has arrive as themselves.
    EXPECT_EQ(stored.front().values[10], "&#336;rs Data");
}

} // namespace
