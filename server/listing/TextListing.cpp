/*
 * Writes a registration as name=value lines. Every value and the delivery text go through oneLine,
 * so control characters are shown as "\xHH" and cannot break a line or reach a terminal raw.
 */
#include "server/listing/TextListing.h"

#include "server/listing/DeliveryText.h"
#include "server/listing/ListingTime.h"

#include <cstdio>

namespace {

std::string escaped(unsigned char code)
{
    // Holds "\xHH" and its terminator.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", code);
    return text;
}

// The value is well-formed UTF-8, so C2 followed by 80-9F is one of U+0080-U+009F, the C1 controls.
std::string oneLine(std::string_view value)
{
    std::string shown;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        // 0 when there is no next byte, which fails the 0x80 check below.
        const auto next = i + 1 < value.size() ? static_cast<unsigned char>(value[i + 1]) : 0;
        // C2 followed by 80..9F is the UTF-8 form of U+0080..U+009F. Both bytes are consumed and
        // shown as the code point, so U+0085 becomes "\x85".
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            shown += escaped(next);
            ++i;
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            shown += escaped(byte);
        else
            shown += char(byte);
    }
    return shown;
}

} // namespace

void writeTextRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values)
{
    out << '[' << registration.number << "]\n";
    out << "received=" << utcText(registration.received) << " UTC\n";
    for (std::size_t i = 0; i < values.size(); ++i)
        out << RegistrationFieldNames[i] << '=' << oneLine(values[i]) << '\n';
    if (registration.delivery)
        out << "delivery=" << oneLine(deliveryText(*registration.delivery)) << '\n';
}
