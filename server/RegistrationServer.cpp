#include "server/RegistrationServer.h"

#include "server/FormBody.h"
#include "server/ServerReply.h"

#include <httplib.h>
#include <sys/socket.h>

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

struct ReceivedBody {
    std::string bytes;
    bool tooLarge = false;
    bool broken = false;
};

struct Answer {
    int status;
    QString text;
};

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

// Keeps the body up to the limit. A body that announces a larger length is read away by the HTTP layer
// itself, which sets 413; one sent in chunks is read away here, up to a bound, so that the client still
// hears the answer.
ReceivedBody receiveBody(const httplib::ContentReader& reader, const httplib::Response& res)
{
    constexpr std::size_t MostBytesReadAway = 16 * RegistrationServer::MaxBodyBytes;
    ReceivedBody body;
    std::size_t total = 0;
    const bool complete = reader([&](const char* data, std::size_t length) {
        total += length;
        body.tooLarge = total > RegistrationServer::MaxBodyBytes;
        if (!body.tooLarge)
            body.bytes.append(data, length);
        return total <= MostBytesReadAway;
    });
    body.tooLarge = body.tooLarge || res.status == 413;
    body.broken = !complete && !body.tooLarge;
    return body;
}

bool isFormData(const std::string& contentType)
{
    if (contentType.empty())
        return true;
    const QByteArray mediaType = QByteArray::fromStdString(contentType.substr(0, contentType.find(';')));
    return mediaType.trimmed().toLower() == "application/x-www-form-urlencoded";
}

Answer registration(const httplib::Request& req, const ReceivedBody& body, RegistrationStore& store)
{
    if (body.tooLarge)
        return {413, QStringLiteral("Registreringen är för stor.")};
    const auto fields = body.broken || !isFormData(req.get_header_value("Content-Type"))
                            ? std::nullopt
                            : registrationFields(parseFormBody(body.bytes));
    if (!fields)
        return {400, QStringLiteral("Ingen kundregistrering: formulärdata med fältet Email väntades.")};
    try {
        store.add(*fields);
    } catch (const StoreError&) {
        return {500, QStringLiteral("Kundregistreringen kunde inte sparas.")};
    }
    return {200, thanksFor(QString::fromStdString(fields->back()))};
}

Answer answer(const httplib::Request& req, const ReceivedBody& body, RegistrationStore& store)
{
    if (req.path != RegistrationServer::Path)
        return {404, QStringLiteral("Här finns ingenting.")};
    if (req.method != "POST")
        return {405, QStringLiteral("Kundregistreringar tas emot med POST.")};
    return registration(req, body, store);
}

void reply(httplib::Response& res, const Answer& answer)
{
    res.status = answer.status;
    if (answer.status == 405)
        res.set_header("Allow", "POST");
    res.set_content(toWindows1252(answer.text), std::string(ReplyContentType));
}

// A request's own words, made safe for one log line.
std::string loggable(const std::string& text)
{
    constexpr std::size_t Longest = 200;
    std::string shown = text.empty() ? "-" : "";
    for (const char c : text.substr(0, Longest))
        shown += static_cast<unsigned char>(c) <= ' ' || c == 0x7F ? '?' : c;
    return text.size() > Longest ? shown + "..." : shown;
}

// Only SO_REUSEADDR: the library's default would add SO_REUSEPORT, which lets a second server take the same
// port unnoticed and share the connections.
void reuseAddressOnly(socket_t socket)
{
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string whyNotListening(int error)
{
    if (error == EADDRINUSE)
        return "the port is already in use (is another registration server running?)";
    return error != 0 ? std::strerror(error) : "the address cannot be used";
}

} // namespace

RegistrationServer::RegistrationServer(RegistrationStore& store, std::ostream& log)
    : http_(std::make_unique<httplib::Server>()), log_(log)
{
    auto withBody = [&store](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
        reply(res, answer(req, receiveBody(reader, res), store));
    };
    auto withoutBody = [&store](const httplib::Request& req, httplib::Response& res) {
        reply(res, answer(req, ReceivedBody{}, store));
    };
    http_->set_socket_options(reuseAddressOnly);
    http_->set_payload_max_length(MaxBodyBytes);
    http_->Post(".*", withBody).Put(".*", withBody).Patch(".*", withBody).Delete(".*", withBody);
    http_->Get(".*", withoutBody).Options(".*", withoutBody);
    http_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        logLine(utcNow() + ' ' + loggable(req.remote_addr) + ' ' + loggable(req.method) + ' ' + loggable(req.target) +
                ' ' + std::to_string(res.status) + '\n');
    });
}

RegistrationServer::~RegistrationServer() = default;

void RegistrationServer::bind(const std::string& host, int port)
{
    errno = 0;
    const bool bound = port == 0 ? (port = http_->bind_to_any_port(host)) > 0 : http_->bind_to_port(host, port);
    if (!bound)
        throw ListenError("cannot listen on " + host + ':' + std::to_string(port) + ": " + whyNotListening(errno));
    port_ = port;
}

void RegistrationServer::run()
{
    running_ = true;
    if (!stopRequested_)
        http_->listen_after_bind();
    running_ = false;
}

void RegistrationServer::stop()
{
    stopRequested_ = true;
    // run() may be on its way to the point where the library can be stopped.
    for (int i = 0; i < 2000 && running_ && !http_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->stop();
}

void RegistrationServer::logLine(const std::string& line)
{
    const std::lock_guard lock(logMutex_);
    log_ << line << std::flush;
}
