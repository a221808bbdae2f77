/*
 * ListingWriter writes the CSV header once, when it is constructed. For each registration it then
 * resolves the character references in every value and passes the result to the record writer of
 * its format.
 */
#include "server/listing/Listing.h"

#include "server/listing/CharacterReferences.h"
#include "server/listing/CsvListing.h"
#include "server/listing/JsonListing.h"
#include "server/listing/TextListing.h"

ListingWriter::ListingWriter(std::ostream& out, ListingFormat format) : out_(out), format_(format)
{
    if (format_ == ListingFormat::Csv)
        writeCsvHeader(out_);
}

void ListingWriter::write(const ReceivedRegistration& registration)
{
    ShownValues values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = withCharacterReferencesResolved(registration.values[i]);
    switch (format_) {
    case ListingFormat::Text:
        // Each text record after the first starts with a newline, which leaves a blank line
        // between records.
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
    // Set after every format, although only Text reads it.
    first_ = false;
}
