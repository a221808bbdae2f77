#pragma once

#include "server/http/ServerRequest.h"
#include "server/store/RegistrationWriter.h"

#include <functional>
#include <string>
#include <string_view>

// Every reply of the server is short Swedish text in windows-1252, the code page the client reads.
inline constexpr std::string_view ReplyContentType = "text/plain; charset=windows-1252";

// The reply to a stored registration, the vendor's to set: "{email}" stands for the address the customer gave.
inline constexpr std::string_view DefaultReply = "Tack! Licensnyckeln skickas till {email}.";

// Where a load balancer asks whether this server can store registrations now.
inline constexpr std::string_view HealthPath = "/health";

// How long a client is asked to wait when the server is too busy to take its registration.
inline constexpr int RetryAfterSeconds = 5;

// The reply with every "{email}" replaced by the address (UTF-8).
std::string thanksFor(std::string_view email, std::string_view reply = DefaultReply);

// Answers a request with the finished response, its text in windows-1252 (a character the code page lacks
// as "&#N;"). POST /Morkel.asp with a registration as form data is stored and answered 200 with `reply`.
// Everything else has a status of its own: 404 for another path, 405 for another method (with Allow), 413
// for a body over the limit, GET or HEAD /health 200 when the store can take a registration now and 503 when
// it cannot (saying nothing of why, for anyone may ask), 400 for a body that is no registration (a Content-Type other
// than form data, or no e-mail address in it; a request that is not HTTP), 408 for a request that did not arrive in
// time, 429 (with Retry-After) for a client over its rate of registrations, 503 (with Retry-After) for a body
// that found no room among those in flight, or when too many registrations wait to be stored or the store cannot take
// one for now (a full disk, a locked database), 500 when storing fails otherwise. `respond` is called once, at once or
// from the writer's thread once the registration is stored.
void handleRequest(const ServerRequest& request, RegistrationWriter& writer, const std::string& reply,
                   const std::function<void(ServerResponse)>& respond);
