// JSON lines; the strings are escaped here, which is all a flat object of text needs.
#include "server/listing/JsonListing.h"

#include "server/listing/DeliveryText.h"
#include "server/listing/ListingTime.h"

#include <cstdio>

namespace {

// The values are well-formed UTF-8 (see withCharacterReferencesResolved), so only the quote, the backslash
// and the control characters need escapes.
std::string jsonString(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            quoted += {'\\', c};
        else if (c == '\n')
            quoted += "\\n";
        else if (c == '\r')
            quoted += "\\r";
        else if (c == '\t')
            quoted += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else
            quoted += c;
    }
    return quoted + '"';
}

} // namespace

void writeJsonRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values)
{
    out << "{\"number\":" << registration.number << ",\"received\":" << jsonString(iso8601Of(registration.received));
    for (std::size_t i = 0; i < values.size(); ++i)
        out << ',' << jsonString(RegistrationFieldNames[i]) << ':' << jsonString(values[i]);
    out << ",\"delivery\":";
    if (!registration.delivery)
        out << "null";
    else {
        const Delivery& d = *registration.delivery;
        out << "{\"state\":" << jsonString(stateName(d.state)) << ",\"attempts\":" << d.attempts
            << ",\"delivered\":" << (d.delivered ? jsonString(iso8601Of(*d.delivered)) : "null")
            << ",\"last_error\":" << jsonString(d.lastError) << '}';
    }
    out << "}\n";
}
