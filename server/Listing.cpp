#include "server/Listing.h"

#include <cstdio>

namespace {

std::string oneLine(const std::string& value)
{
    std::string shown;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else
            shown += c;
    }
    return shown;
}

} // namespace

void printRegistrations(std::ostream& out, const std::vector<ReceivedRegistration>& registrations)
{
    for (const ReceivedRegistration& r : registrations) {
        out << (r.number == registrations.front().number ? "" : "\n") << '[' << r.number << "]\n";
        out << "received=" << r.received << " UTC\n";
        for (std::size_t i = 0; i < r.values.size(); ++i)
            out << RegistrationFieldNames[i] << '=' << oneLine(r.values[i]) << '\n';
    }
}
