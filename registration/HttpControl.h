#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <stdexcept>

// Raised for every failed exchange: no connection, a certificate that does not verify, a timeout, a broken
// connection, a status outside 200-299 or a reply larger than the program accepts.
class HttpFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's HTTP client. request() posts a body to the URL and returns the reply text once the exchange
// has ended; meanwhile the Qt event loop keeps running, so the window stays responsive, and busy() is true.
class HttpControl {
public:
    static constexpr const char* ProtocolVersion = "HTTP/1.0";
    static constexpr const char* UserAgent = "Kundregistrering/1.00";
    static constexpr std::chrono::milliseconds DefaultTimeout{60000};
    static constexpr std::chrono::milliseconds LongestConnectTimeout{15000};
    static constexpr qsizetype MaxReplyBytes = 1024 * 1024;

    void setURL(const QString& url) { url_ = url; }
    const QString& URL() const { return url_; }

    // The longest a whole exchange may take.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // A file of CA certificates to trust for https instead of the system's. Certificates and host names are
    // always verified; a certificate that does not verify fails the exchange.
    void setCaInfo(const QString& path) { caInfo_ = path; }

    // Posts `body` as form data; throws HttpFailure when the exchange fails or another is in progress.
    QString request(const QByteArray& body);

    bool busy() const { return busy_; }

private:
    QString url_;
    std::chrono::milliseconds timeout_ = DefaultTimeout;
    QString caInfo_;
    bool busy_ = false;
};
