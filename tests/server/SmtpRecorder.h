#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One mail as the SMTP server took it in.
struct RecordedMail {
    std::string sender;                  // the envelope's, MAIL FROM
    std::vector<std::string> recipients; // the envelope's, RCPT TO, in order
    std::string message;                 // the bytes as received
    // As a mail reader decodes them, in order; a line break in a value shows as "\r" or "\n".
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // the text, decoded, its lines ending in "\n"

    // The values of the header fields of this name, in order; names match case-insensitively.
    std::vector<std::string> header(std::string_view name) const;
};

// An SMTP server on 127.0.0.1 (aiosmtpd) that records each mail it accepts into a folder before answering
// 250, started when made. Stopped and started again it listens on the same port and keeps what it recorded,
// so that a mail system meets a server that is down, then back. It refuses a recipient "answer-NNN@…" with
// the reply NNN: 4xx for now, 5xx for good.
class SmtpRecorder {
public:
    static constexpr std::string_view DefaultSender = "kundregistrering@leverantor.example";

    // Keeps its records, its log and msmtp's configuration in `folder`, made if missing.
    explicit SmtpRecorder(std::filesystem::path folder);
    ~SmtpRecorder();
    SmtpRecorder(const SmtpRecorder&) = delete;
    SmtpRecorder& operator=(const SmtpRecorder&) = delete;

    void start();
    void stop();
    int port() const { return port_; }

    // What arrived, in the order it arrived.
    std::vector<RecordedMail> mails() const;
    // What arrived once `count` mails have, or after `limit` what has.
    std::vector<RecordedMail> waitForMails(std::size_t count, std::chrono::milliseconds limit) const;

    // A sendmail interface that hands mail to this server: msmtp with a configuration of its own (no TLS, no
    // authentication, DefaultSender as the envelope's sender when none is given), as one line of shell words.
    std::string sendmailCommand() const;
    // The packaged delivery command mailing to `recipient` through this server, as a shell runs it.
    std::string deliverCommand(const std::string& recipient) const;

private:
    bool launch();

    std::filesystem::path folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// `word` quoted for /bin/sh, as one word.
std::string shellQuoted(std::string_view word);
