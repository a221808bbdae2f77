#include "server/RequestAnswer.h"

#include "registration/Ascii.h"
#include "server/FormBody.h"
#include "server/ServerReply.h"

namespace {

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
    return contentType.empty() ||
           trimmedLowerCase(std::string_view(contentType).substr(0, contentType.find(';'))) ==
               "application/x-www-form-urlencoded";
}

RequestAnswer registration(const ServerRequest& request, RegistrationStore& store)
{
    if (request.tooLarge)
        return {413, "Registreringen är för stor."};
    const auto fields =
        isFormData(request.contentType) ? registrationFields(parseFormBody(request.body)) : std::nullopt;
    if (!fields)
        return {400, "Ingen kundregistrering: formulärdata med fältet Email väntades."};
    try {
        store.add(*fields);
    } catch (const StoreError&) {
        return {500, "Kundregistreringen kunde inte sparas."};
    }
    return {200, thanksFor(fields->back())};
}

} // namespace

RequestAnswer answerRequest(const ServerRequest& request, RegistrationStore& store)
{
    if (request.malformed)
        return {400, "Begäran kunde inte läsas."};
    if (request.path() != RegistrationPath)
        return {404, "Här finns ingenting."};
    if (request.method != "POST")
        return {405, "Kundregistreringar tas emot med POST."};
    return registration(request, store);
}
