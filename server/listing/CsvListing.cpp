// CSV as RFC 4180 writes it; small enough to write here rather than take a library for.
#include "server/listing/CsvListing.h"

#include "server/listing/DeliveryText.h"
#include "server/listing/ListingTime.h"

namespace {

// CRLF ends every record, the header row included.
constexpr const char* RecordEnd = "\r\n";

std::string field(std::string_view value)
{
    // A value with no comma, quote, CR or LF is written as is. Otherwise it is wrapped in quotes
    // and each quote is doubled, so a"b becomes "a""b".
    if (value.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(value);
    std::string quoted = "\"";
    for (const char c : value)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

} // namespace

void writeCsvHeader(std::ostream& out)
{
    // These two columns match the number and received time that start each record.
    out << "number,received";
    for (const std::string_view name : RegistrationFieldNames)
        out << ',' << field(name);
    for (const std::string_view name : DeliveryFieldNames)
        out << ',' << field(name);
    out << RecordEnd;
}

void writeCsvRecord(std::ostream& out, const ReceivedRegistration& registration, const ShownValues& values)
{
    out << registration.number << ',' << field(iso8601Of(registration.received));
    // Values and delivery fields come in the header's name order, so every record has as many
    // fields as the header.
    for (const std::string& value : values)
        out << ',' << field(value);
    // A registration with no delivery still gets four empty fields here.
    for (const std::string& value : deliveryFields(registration.delivery))
        out << ',' << field(value);
    out << RecordEnd;
}
