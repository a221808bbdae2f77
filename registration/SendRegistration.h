#pragma once

#include "registration/HttpExchange.h"
#include "registration/RegistrationForm.h"
#include "registration/RegistrationUrl.h"

#include <string>
#include <string_view>

// Sends the registration: reads the registration file and the e-mail address, posts them to `url` and shows
// the reply. On any failure from the file read on, the status box ends with the failure line and the caption
// stays "Skicka!", so the user can try again; the reason goes to the log (stderr).
void SendRegistration(RegistrationForm& form, HttpExchange& Http1, std::u16string_view host, std::string_view url);
