/*
 * Runs one registration send against a form and an HTTP exchange: it writes the two opening status
 * lines, reads the registration values and the e-mail address, posts the built body and appends
 * the decoded reply. Any exception from reading the values on is logged and shown as the failure
 * line instead of reaching the caller.
 */
#include "registration/SendRegistration.h"

#include "registration/FailureLog.h"
#include "registration/RegistrationBody.h"
#include "registration/RegistrationFile.h"
#include "registration/ReplyText.h"
#include "registration/UserTexts.h"

namespace {

void appendLine(RegistrationForm& form, std::u16string_view line)
{
    // Each line is added by reading back the box's whole text and putting a CR LF before the new
    // line.
    form.setStatusText(form.statusText() + std::u16string(texts::LineBreak) + std::u16string(line));
}

} // namespace

void SendRegistration(RegistrationForm& form, HttpExchange& Http1, std::u16string_view host, std::string_view url)
{
    Http1.setURL(std::string(url));
    form.setStatusText(texts::contacting(host));
    appendLine(form, texts::Sending);
    try {
        const RegistrationValues values = readRegistrationValues();
        const std::u16string email = form.emailText();
        const std::u16string reply = replyText(Http1.request(buildRegistrationBody(values, email)));
        appendLine(form, reply);
        form.setSendCaption(texts::DoneCaption);
    } catch (const std::exception& failure) {
        logFailure(failure.what());
        appendLine(form, texts::Failed);
    } catch (...) {
        logFailure("an unknown failure");
        appendLine(form, texts::Failed);
    }
}
