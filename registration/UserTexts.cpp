/*
 * Builds the first status line from the host as shown to the user.
 */
#include "registration/UserTexts.h"

std::u16string texts::contacting(std::u16string_view host)
{
    return std::u16string(u"Kontaktar ") + std::u16string(host) + u"...";
}
