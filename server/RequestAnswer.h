#pragma once

#include "server/ServerExchange.h"
#include "server/RegistrationStore.h"

#include <string>

// The registration server's answer to a request: a status and a short Swedish text (UTF-8).
struct RequestAnswer {
    int status;
    std::string text;
};

inline constexpr const char* RegistrationPath = "/Morkel.asp";

// POST /Morkel.asp with a registration as form data is stored and answered 200 with a text naming the
// e-mail address. Everything else has a status of its own: 404 for another path, 405 for another method,
// 413 for a body over the limit, 400 for a body that is no registration (a Content-Type other than form
// data, or no e-mail address in it; a request that is not HTTP), 500 when storing fails.
RequestAnswer answerRequest(const ServerRequest& request, RegistrationStore& store);
