/*
 * Joins the scheme, "://", the host and the fixed script path into the posting URL.
 */
#include "registration/RegistrationUrl.h"

std::string registrationUrl(std::string_view host, std::string_view scheme)
{
    return std::string(scheme) + "://" + std::string(host) + std::string(RegistrationPath);
}
