#pragma once

#include "server/RegistrationWriter.h"
#include "server/ServerExchange.h"

#include <functional>
#include <string>

// The registration server's answer to a request: a status and a short Swedish text (UTF-8).
struct RequestAnswer {
    int status;
    std::string text;
};

inline constexpr const char* RegistrationPath = "/Morkel.asp";

// How long a client is asked to wait when the server is too busy to take its registration.
inline constexpr int RetryAfterSeconds = 5;

// POST /Morkel.asp with a registration as form data is stored and answered 200 with `reply` (see thanksFor).
// Everything else has a status of its own: 404 for another path, 405 for another method, 413 for a body over
// the limit, 400 for a body that is no registration (a Content-Type other than form data, or no e-mail
// address in it; a request that is not HTTP), 503 when too many registrations wait to be stored, 500 when
// storing fails. `answered` is called once, at once or from the writer's thread once the registration is
// stored.
void answerRequest(const ServerRequest& request, RegistrationWriter& writer, const std::string& reply,
                   const std::function<void(RequestAnswer)>& answered);
