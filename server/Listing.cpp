/*
 * Prints stored registrations as text, CSV or JSON. ListingWriter resolves each field's character
 * references, then hands the record to the writer for its format. The CSV header is written once,
 * when the writer is constructed. Text records are separated by a blank line, which first_ keeps
 * from appearing before the first record. oneLine keeps each text value on its own line.
 */
#include "server/Listing.h"

#include "server/CharacterReferences.h"
#include "server/ListingFormats.h"

#include <cstdio>

namespace {

std::string oneLine(const std::string& value)
{
    std::string shown;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab stays as it is. Bytes below 0x20 and DEL become "\xHH", so a newline shows as
        // "\x0A". Bytes from 0x80 up pass unchanged, so UTF-8 survives.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            char escaped[5];
            // "\x" and two hex digits are four characters, plus the terminating NUL, which fills
            // the buffer of five.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else
            shown += c;
    }
    return shown;
}

} // namespace

void writeTextRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values)
{
    out << '[' << registration.number << "]\n";
    out << "received=" << registration.received << " UTC\n";
    for (std::size_t i = 0; i < values.size(); ++i)
        out << RegistrationFieldNames[i] << '=' << oneLine(values[i]) << '\n';
    if (registration.delivery)
        out << "delivery=" << oneLine(deliveryText(*registration.delivery)) << '\n';
}

ListingWriter::ListingWriter(std::ostream& out, ListingFormat format) : out_(out), format_(format)
{
    if (format_ == ListingFormat::Csv)
        writeCsvHeader(out_);
}

void ListingWriter::write(const ReceivedRegistration& registration)
{
    ShownValues values;
    // Only the shown copies are resolved; the registration itself stays as received.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = withCharacterReferencesResolved(registration.values[i]);
    switch (format_) {
    case ListingFormat::Text:
        // A blank line separates text records, but none comes before the first.
        out_ << (first_ ? "" : "\n");
        writeTextRecord(out_, registration, values);
        break;
    case ListingFormat::Csv:
        writeCsvRecord(out_, registration, values);
        break;
    case ListingFormat::Json:
        writeJsonRecord(out_, registration, values);
        break;
    }
    first_ = false;
}
