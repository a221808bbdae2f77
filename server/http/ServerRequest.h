#pragma once

#include "server/http/Refusal.h"
#include "server/http/RequestTarget.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One HTTP request as the server's handler sees it, and the response it gives.
struct ServerRequest {
    std::string method;
    std::string target;
    std::string contentType;
    std::string body;       // at most the body the server keeps
    bool tooLarge = false;  // the body was longer than that
    bool malformed = false; // the request could not be read as HTTP; nothing else is set
    bool timedOut = false;  // the request did not arrive within its time; nothing else is set
    // A client over its registration rate, or a body that found no room: read away, answered with Retry-After.
    Refusal refused = Refusal::None; // RateLimit or BodyBudget: turned away for its client's limits
    int retryAfterSeconds = 0;

    std::string path() const { return std::string(pathOf(target)); }
};

struct ServerResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Refusal refusal = Refusal::None; // what the metrics count it as
};
