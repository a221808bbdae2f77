#include "registration/SendRegistration.h"

#include "registration/RegistrationBody.h"
#include "registration/RegistrationFile.h"

namespace {

void appendLine(RegistrationForm& form, const QString& line)
{
    form.setStatusText(form.statusText() + texts::LineBreak + line);
}

} // namespace

QString texts::contacting(const QString& host)
{
    return QStringLiteral("Kontaktar ") + host + QStringLiteral("...");
}

QString registrationUrl(const QString& host, const QString& scheme)
{
    return scheme + QStringLiteral("://") + host + QStringLiteral("/Morkel.asp");
}

void SendRegistration(RegistrationForm& form, HttpControl& Http1, const QString& host)
{
    Http1.setURL(registrationUrl(host));
    form.setStatusText(texts::contacting(host));
    appendLine(form, texts::Sending);
    try {
        const RegistrationValues values = readRegistrationValues();
        const QString email = form.emailText();
        const QString reply = Http1.request(buildRegistrationBody(values, email));
        appendLine(form, reply);
        form.setSendCaption(texts::DoneCaption);
    } catch (const std::exception&) {
        appendLine(form, texts::Failed);
    }
}
