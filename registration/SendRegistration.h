#pragma once

#include "registration/HttpControl.h"

#include <QString>

// Texts of the exchange as the user sees them.
namespace texts {
inline const QString SendCaption = QStringLiteral("Skicka!");
inline const QString DoneCaption = QStringLiteral("Ok");
inline const QString Sending = QStringLiteral("Skickar kundregistrering...");
inline const QString Failed = QStringLiteral("Kundregistreringen misslyckades. Läs registreringsinformation.");
inline const QString LineBreak = QStringLiteral("\r\n");
QString contacting(const QString& host);
} // namespace texts

// The scheme is "http" unless the program is built with REGISTRATION_SCHEME=https.
QString registrationUrl(const QString& host, const QString& scheme = QStringLiteral(REGISTRATION_SCHEME));

// What a send reads from and writes to the window.
class RegistrationForm {
public:
    virtual QString emailText() const = 0;
    virtual QString statusText() const = 0;
    virtual void setStatusText(const QString& text) = 0;
    virtual void setSendCaption(const QString& caption) = 0;

protected:
    ~RegistrationForm() = default;
};

// Sends the registration: reads the registration file and the e-mail address, posts them to the server on
// `host` and shows the reply. On any failure from the file read on, the status box ends with the failure
// line and the caption stays "Skicka!", so the user can try again.
void SendRegistration(RegistrationForm& form, HttpControl& Http1, const QString& host);
