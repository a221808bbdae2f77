#pragma once

#include <cstddef>
#include <string>

// Bytes sent to a server on 127.0.0.1 as they are, however malformed, and what it answers.

struct RawAnswer {
    std::string bytes;
    bool closed = false; // by the server, rather than left open until the wait ran out
};

// What the server answers to `bytes`, read until it closes the connection.
RawAnswer rawExchange(int port, const std::string& bytes);

struct EndlessAnswer {
    RawAnswer answer;
    std::size_t sent = 0; // before the server closed the connection, or the sender gave up
};

// Sends `start`, then `filler` again and again until the server closes the connection or `most` bytes are sent,
// reading its answer meanwhile.
EndlessAnswer endlessExchange(int port, const std::string& start, const std::string& filler, std::size_t most);

// The status of the first answer in `bytes`, 0 if there is none.
int statusOf(const std::string& bytes);
