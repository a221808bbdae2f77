#pragma once

#include "registration/RegistrationFile.h"

#include <QByteArray>
#include <QString>

// Encodes a text as an application/x-www-form-urlencoded name or value in windows-1252: letters, digits and
// "*-._" stay, a space becomes "+", every other byte becomes "%XX", and a character the code page cannot
// represent is sent as the numeric character reference "&#N;", itself encoded.
QByteArray formUrlEncode(const QString& text);

// The registration body: Tagare=...&Date=...& ... &Dealer=...&Email=..., every value form-encoded.
QByteArray buildRegistrationBody(const RegistrationValues& values, const QString& email);
