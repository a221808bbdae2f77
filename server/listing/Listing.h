#pragma once

#include "server/store/Registration.h"

#include <ostream>

enum class ListingFormat {
    // For a person, in the registration file's own form: "[number]", "received=<time> UTC", then "Name=value"
    // for the twelve fields. Control characters other than tab, C1 (U+0080-U+009F) as well as C0, are shown as
    // "\xHH", so that every field stays on its own line and a terminal acts on none.
    Text,
    // RFC 4180 for spreadsheets and other tools: a header row of the field names, then one record a
    // registration, lines ending in CR LF, a field quoted where it holds a comma, a quote or a line break
    // (kept inside the quotes), the time received in ISO 8601 UTC.
    Csv,
    // One JSON object a line, the field names as keys, the number a number, the time as in CSV.
    Json,
};

// Writes registrations one after another, in UTF-8 with every character reference resolved
// (withCharacterReferencesResolved): the values as the customer typed them.
class ListingWriter {
public:
    ListingWriter(std::ostream& out, ListingFormat format);

    void write(const ReceivedRegistration& registration);

private:
    std::ostream& out_;
    ListingFormat format_;
    bool first_ = true;
};
