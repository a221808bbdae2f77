#include "server/store/EmailAddress.h"

namespace {

// The domain's bytes with each upper-case letter of ASCII and of Latin-1 (U+00C0-U+00DE but ×, in UTF-8
// C3 80-C3 9E) lowered; any other byte as it is.
bool sameDomain(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto lowered = [](std::string_view text, std::size_t i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z')
            return c + 0x20;
        const bool latin1Upper =
            i > 0 && static_cast<unsigned char>(text[i - 1]) == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97;
        return latin1Upper ? c + 0x20 : int(c);
    };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowered(a, i) != lowered(b, i))
            return false;
    return true;
}

} // namespace

bool sameEmailAddress(std::string_view stored, std::string_view asked)
{
    const std::size_t storedAt = stored.rfind('@');
    const std::size_t askedAt = asked.rfind('@');
    if (storedAt == std::string_view::npos || askedAt == std::string_view::npos)
        return stored == asked;
    return stored.substr(0, storedAt) == asked.substr(0, askedAt) &&
           sameDomain(stored.substr(storedAt + 1), asked.substr(askedAt + 1));
}
