/*
 * Turns a parsed ServerRequest into a ServerResponse through a fixed order of checks in
 * handleRequest: read failures, timeouts and connection-level refusals come first, then routing by
 * path and method. Registrations are taken from form data and handed to the RegistrationWriter,
 * whose outcome callback answers later, while health checks ask the writer to probe the store.
 * Every response goes through response(), which encodes its Swedish text and adds Allow or
 * Retry-After according to the status, and refused() tags the responses that metrics count as
 * refusals.
 */
#include "server/http/RequestHandler.h"

#include "registration/Ascii.h"
#include "registration/RegistrationUrl.h"
#include "registration/Utf16.h"
#include "registration/Windows1252.h"
#include "server/http/FormBody.h"
#include "server/http/RegistrationFields.h"

namespace {

using Respond = std::function<void(ServerResponse)>;

// `allowed` is used only for 405, and `retryAfterSeconds` only for 503 and 429.
ServerResponse response(int status, std::string_view text, const char* allowed = "POST",
                        int retryAfterSeconds = RetryAfterSeconds)
{
    ServerResponse response{
        status, {{"Content-Type", std::string(ReplyContentType)}}, windows1252::encodeWithReferences(fromUtf8(text))};
    if (status == 405)
        response.headers.emplace_back("Allow", allowed);
    if (status == 503 || status == 429)
        response.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds));
    return response;
}

ServerResponse refused(Refusal why, ServerResponse response)
{
    response.refusal = why;
    return response;
}

// A request the connection turned away for its client's limits, already counted where it was refused.
ServerResponse refusal(const ServerRequest& request)
{
    // Any other refusal, such as BodyBudget, is answered as busy with 503.
    if (request.refused == Refusal::RateLimit)
        return response(429, "För många kundregistreringar från din adress. Försök igen om en stund.", "POST",
                        request.retryAfterSeconds);
    return response(503, "Servern har för mycket att göra just nu. Försök igen om en stund.", "POST",
                    request.retryAfterSeconds);
}

// Only spaces and tabs are trimmed, then ASCII letters are lowered.
std::string trimmedLowerCase(std::string_view text)
{
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return asciiLowerCase(text);
}

// No Content-Type at all is taken as form data, as old clients send it.
bool isFormData(const std::string& contentType)
{
    // Parameters after ';' are cut off before comparing, so "Application/X-WWW-Form-Urlencoded ;
    // charset=utf-8" matches.
    return contentType.empty() || trimmedLowerCase(std::string_view(contentType).substr(0, contentType.find(';'))) ==
                                      "application/x-www-form-urlencoded";
}

void registration(const ServerRequest& request, RegistrationWriter& writer, const std::string& reply,
                  const Respond& respond)
{
    if (request.tooLarge)
        return respond(refused(Refusal::TooLarge, response(413, "Registreringen är för stor.")));
    // A wrong Content-Type and a form without an e-mail address both become nullopt and get the
    // same 400.
    auto fields = isFormData(request.contentType) ? registrationFields(parseFormBody(request.body)) : std::nullopt;
    if (!fields)
        return respond(refused(Refusal::Malformed,
                               response(400, "Ingen kundregistrering: formulärdata med fältet Email väntades.")));
    // Copied before the move below, because the callback still needs the address after fields has
    // been moved away.
    std::string email = fields->back();
    const bool waiting =
        writer.submit(std::move(*fields), [respond, reply, email](const RegistrationWriter::Outcome& outcome) {
            // A stored registration has a number; failedForNow separates a passing store failure
            // (503) from a lasting one (500).
            if (outcome.number)
                respond(response(200, thanksFor(email, reply)));
            else if (outcome.failedForNow)
                respond(refused(Refusal::StoreForNow,
                                response(503, "Kundregistreringen kan inte sparas just nu. Försök igen om en stund.")));
            else
                respond(refused(Refusal::StoreFailed, response(500, "Kundregistreringen kunde inte sparas.")));
        });
    // A false from submit means the registration was not taken, so the client is told at once to
    // retry.
    if (!waiting)
        respond(
            refused(Refusal::Busy, response(503, "Servern har för mycket att göra just nu. Försök igen om en stund.")));
}

void health(const ServerRequest& request, RegistrationWriter& writer, const Respond& respond)
{
    if (request.method != "GET" && request.method != "HEAD")
        return respond(response(405, "Fråga med GET.", "GET, HEAD"));
    // Captures respond by value, since probe may call this later.
    const auto answered = [respond](bool canStore) {
        respond(canStore ? response(200, "Servern tar emot kundregistreringar.")
                         : response(503, "Servern kan inte ta emot kundregistreringar just nu."));
    };
    // If probe does not take the callback, the health check reports 503 at once so that the
    // request is still answered.
    if (!writer.probe(answered))
        answered(false);
}

} // namespace

std::string thanksFor(std::string_view email, std::string_view reply)
{
    constexpr std::string_view Placeholder = "{email}";
    std::string text;
    for (std::size_t at = 0;;) {
        const std::size_t found = reply.find(Placeholder, at);
        // When found is npos, found - at is huge and substr takes the rest, so the tail is
        // appended before returning. Example: reply "a{email}b" with email "x" gives "a", then
        // "x", then at = 8 and "b", so the result is "axb". The search goes on in reply, never in
        // the inserted address.
        text += reply.substr(at, found - at);
        if (found == std::string_view::npos)
            return text;
        text += email;
        at = found + Placeholder.size();
    }
}

void handleRequest(const ServerRequest& request, RegistrationWriter& writer, const std::string& reply,
                   const Respond& respond)
{
    // Malformed and timed-out requests carry nothing else, so they are answered before any field
    // is looked at.
    if (request.malformed)
        return respond(refused(Refusal::Malformed, response(400, "Begäran kunde inte läsas.")));
    if (request.timedOut)
        return respond(refused(Refusal::TimedOut, response(408, "Begäran kom inte fram i tid.")));
    if (request.refused != Refusal::None)
        return respond(refusal(request));
    // path() drops the query and any absolute-form authority. Health is routed before the POST
    // check because it accepts GET and HEAD itself.
    if (request.path() == HealthPath)
        return health(request, writer, respond);
    if (request.path() != RegistrationPath)
        return respond(response(404, "Här finns ingenting."));
    if (request.method != "POST")
        return respond(response(405, "Kundregistreringar tas emot med POST."));
    registration(request, writer, reply, respond);
}
