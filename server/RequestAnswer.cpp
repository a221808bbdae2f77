/*
 * Turns a parsed request into a status and a short Swedish text. It tests, in order, whether the
 * request could be read, its path, its method, its size and its content, and only then hands the
 * fields to the writer. The final answer comes from the writer's callback, once the registration
 * is stored or has failed to be.
 */
#include "server/RequestAnswer.h"

#include "registration/Ascii.h"
#include "server/FormBody.h"
#include "server/ServerReply.h"

namespace {

std::string trimmedLowerCase(std::string_view text)
{
    // Only spaces and tabs are trimmed, the blanks allowed around the parts of a header value.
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
    // Parameters after ';' are ignored: " Application/X-WWW-Form-Urlencoded; charset=utf-8" is cut
    // to " Application/X-WWW-Form-Urlencoded", then trimmed and lowered, and it matches.
    return contentType.empty() ||
           trimmedLowerCase(std::string_view(contentType).substr(0, contentType.find(';'))) ==
               "application/x-www-form-urlencoded";
}

void registration(const ServerRequest& request, RegistrationWriter& writer, const std::string& reply,
                  const std::function<void(RequestAnswer)>& answered)
{
    if (request.tooLarge)
        return answered({413, "Registreringen är för stor."});
    auto fields = isFormData(request.contentType) ? registrationFields(parseFormBody(request.body)) : std::nullopt;
    if (!fields)
        return answered({400, "Ingen kundregistrering: formulärdata med fältet Email väntades."});
    // The address is the last field value. It is copied into the callback together with reply and
    // answered, because the callback can run on the writer thread after this call has returned.
    std::string email = fields->back();
    const bool waiting = writer.submit(std::move(*fields), [answered, reply, email](std::optional<long long> number) {
        answered(number ? RequestAnswer{200, thanksFor(email, reply)}
                        : RequestAnswer{500, "Kundregistreringen kunde inte sparas."});
    });
    // submit returns false when too many registrations already wait, and then the answer is given
    // here.
    if (!waiting)
        answered({503, "Servern har för mycket att göra just nu. Försök igen om en stund."});
}

} // namespace

void answerRequest(const ServerRequest& request, RegistrationWriter& writer, const std::string& reply,
                   const std::function<void(RequestAnswer)>& answered)
{
    if (request.malformed)
        return answered({400, "Begäran kunde inte läsas."});
    if (request.path() != RegistrationPath)
        return answered({404, "Här finns ingenting."});
    if (request.method != "POST")
        return answered({405, "Kundregistreringar tas emot med POST."});
    registration(request, writer, reply, answered);
}
