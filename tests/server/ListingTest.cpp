/*
 * Tests how ListingWriter writes stored registrations as CSV, JSON or text, how decimal character
 * references are resolved for showing, how each delivery state reads in each format, and how
 * ListingTime parses ISO 8601 and writes UTC times. awkward() gives one registration whose values
 * hit separators, quotes, line breaks, references and control characters. listed() runs one writer
 * over a list and returns all it wrote, so that each test compares whole outputs, their tails or a
 * single line.
 */
#include "server/listing/Listing.h"
#include "server/listing/CharacterReferences.h"
#include "server/listing/ListingTime.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace std::chrono;

// Values that break naive exports: the separators of CSV and of the form, quotes, line breaks, letters
// outside ASCII and references to characters windows-1252 lacks.
ReceivedRegistration awkward()
{
    // The values are in field order, Tagare first and Email last, and the number 7 and the time
    // 08:30:05 UTC recur in every expected listing below.
    return {7,
            sys_days{2026y / December / 12} + 8h + 30min + 5s,
            {"Åsa \"Kalle\" Öberg, AB", "2026-12-12", "rad1\r\nrad2", "a=b&c", "211 20", "&#321;ód&#378;", "=1+2",
             "+46 40", "", "tab\there", "&#128512;&#0;", "kund@exempel.se"}};
}

// Feeds every registration in order to one writer; with an empty list the result is whatever the
// writer emits before any row, which for CSV is the header line.
std::string listed(ListingFormat format, const std::vector<ReceivedRegistration>& registrations)
{
    std::ostringstream out;
    ListingWriter writer(out, format);
    for (const ReceivedRegistration& r : registrations)
        writer.write(r);
    return out.str();
}

TEST(Listing, ResolvesTheReferencesTheProgramSends)
{
    // Only well-formed decimal references to a nonzero, non-surrogate code point up to U+10FFFF
    // are resolved. The zero-padded one, hex ones, ones with no ';' and a lone '&' stay as they
    // are, and bytes that are not valid UTF-8 become U+FFFD.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"&#321;ód&#378;", "Łódź"},
        {"&#336;rs &#8364; &#128512;", "Őrs € 😀"},
        {"a&#38;b &#65;", "a&b A"},
        {"&#0; &#55296; &#1114112; &#00000065; &#; &#65 &#x41; & #65;",
         "&#0; &#55296; &#1114112; &#00000065; &#; &#65 &#x41; & #65;"},
        {"&#&#321;", "&#Ł"},
        {"\xFF"
         "a\xC3",
         "\uFFFD"
         "a\uFFFD"},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(withCharacterReferencesResolved(stored), shown) << stored;
}

TEST(Listing, CsvIsRfc4180WithTheValuesAsTyped)
{
    // A registration with every field empty but Email still has all eighteen columns, its empty
    // cells left unquoted.
    ReceivedRegistration plain{8, sys_days{2026y / December / 13}, {}};
    plain.values.back() = "b@exempel.se";
    // Cells with a comma, a quote or CRLF are quoted, with their quotes doubled; "=1+2" is left as
    // typed; references are resolved except &#0;, and the four delivery columns are empty.
    EXPECT_EQ(listed(ListingFormat::Csv, {awkward(), plain}),
              "number,received,Tagare,Date,Adr1,Adr2,Postnr,Ort,Orgnr,Tel,Fax,Kontakt,Dealer,Email,delivery,delivered,"
              "attempts,last_error\r\n"
              "7,2026-12-12T08:30:05Z,\"Åsa \"\"Kalle\"\" Öberg, AB\",2026-12-12,\"rad1\r\nrad2\",a=b&c,211 20,"
              "Łódź,=1+2,+46 40,,tab\there,😀&#0;,kund@exempel.se,,,,\r\n"
              "8,2026-12-13T00:00:00Z,,,,,,,,,,,,b@exempel.se,,,,\r\n");
    EXPECT_EQ(listed(ListingFormat::Csv, {}), "number,received,Tagare,Date,Adr1,Adr2,Postnr,Ort,Orgnr,Tel,Fax,Kontakt,"
                                              "Dealer,Email,delivery,delivered,attempts,last_error\r\n");
}

TEST(Listing, JsonIsOneObjectALine)
{
    ReceivedRegistration control = awkward();
    control.values[0] = std::string("\x01\x7F\\/", 4);
    // Each object is one line ending in '\n', and "delivery" is null when no delivery was given.
    EXPECT_EQ(listed(ListingFormat::Json, {awkward(), control}),
              "{\"number\":7,\"received\":\"2026-12-12T08:30:05Z\",\"Tagare\":\"Åsa \\\"Kalle\\\" Öberg, AB\","
              "\"Date\":\"2026-12-12\",\"Adr1\":\"rad1\\r\\nrad2\",\"Adr2\":\"a=b&c\",\"Postnr\":\"211 20\","
              "\"Ort\":\"Łódź\",\"Orgnr\":\"=1+2\",\"Tel\":\"+46 40\",\"Fax\":\"\",\"Kontakt\":\"tab\\there\","
              "\"Dealer\":\"😀&#0;\",\"Email\":\"kund@exempel.se\",\"delivery\":null}\n"
              "{\"number\":7,\"received\":\"2026-12-12T08:30:05Z\",\"Tagare\":\"\\u0001\\u007f\\\\/\","
              "\"Date\":\"2026-12-12\",\"Adr1\":\"rad1\\r\\nrad2\",\"Adr2\":\"a=b&c\",\"Postnr\":\"211 20\","
              "\"Ort\":\"Łódź\",\"Orgnr\":\"=1+2\",\"Tel\":\"+46 40\",\"Fax\":\"\",\"Kontakt\":\"tab\\there\","
              "\"Dealer\":\"😀&#0;\",\"Email\":\"kund@exempel.se\",\"delivery\":null}\n");
}

TEST(Listing, TextKeepsItsFormForAPerson)
{
    // Text shows a "[number]" line and then name=value lines, writes CR and LF as \x0D\x0A so that
    // each value stays on its own line, keeps the tab, and puts a blank line between
    // registrations.
    EXPECT_EQ(listed(ListingFormat::Text, {awkward(), awkward()}),
              "[7]\nreceived=2026-12-12 08:30:05 UTC\nTagare=Åsa \"Kalle\" Öberg, AB\nDate=2026-12-12\n"
              "Adr1=rad1\\x0D\\x0Arad2\nAdr2=a=b&c\nPostnr=211 20\nOrt=Łódź\nOrgnr==1+2\nTel=+46 40\nFax=\n"
              "Kontakt=tab\there\nDealer=😀&#0;\nEmail=kund@exempel.se\n"
              "\n[7]\nreceived=2026-12-12 08:30:05 UTC\nTagare=Åsa \"Kalle\" Öberg, AB\nDate=2026-12-12\n"
              "Adr1=rad1\\x0D\\x0Arad2\nAdr2=a=b&c\nPostnr=211 20\nOrt=Łódź\nOrgnr==1+2\nTel=+46 40\nFax=\n"
              "Kontakt=tab\there\nDealer=😀&#0;\nEmail=kund@exempel.se\n");
}

// What the vendor needs to know of a delivery, in each format: whether it is done, when, how many tries it
// took, and why it has not succeeded.
TEST(Listing, ShowsEachRegistrationsDelivery)
{
    // One delivery, with its expected text after "delivery=", its four CSV cells and its JSON
    // object.
    struct Case {
        Delivery delivery;
        std::string text, csv, json;
    };
    const Case cases[] = {
        {{}, "due", "due,,0,", R"({"state":"due","attempts":0,"delivered":null,"last_error":""})"},
        {{Delivery::State::Delivered, 3, sys_days{2026y / December / 12} + 8h + 31min, std::nullopt, ""},
         "delivered 2026-12-12 08:31:00 UTC, 3 attempts",
         "delivered,2026-12-12T08:31:00Z,3,",
         R"({"state":"delivered","attempts":3,"delivered":"2026-12-12T08:31:00Z","last_error":""})"},
        {{Delivery::State::Due, 2, std::nullopt, sys_days{2026y / December / 12} + 8h + 33min,
          "exit 75: mail server down"},
         "due, 2 attempts, next try 2026-12-12 08:33:00 UTC: exit 75: mail server down",
         "due,,2,exit 75: mail server down",
         R"({"state":"due","attempts":2,"delivered":null,"last_error":"exit 75: mail server down"})"},
        {{Delivery::State::Failed, 1, std::nullopt, std::nullopt, "exit 1: no such \"user\",\x1B[2J"},
         "failed after 1 attempt: exit 1: no such \"user\",\\x1B[2J",
         "failed,,1,\"exit 1: no such \"\"user\"\",\x1B[2J\"",
         R"({"state":"failed","attempts":1,"delivered":null,"last_error":"exit 1: no such \"user\",\u001b[2J"})"},
    };
    for (const Case& c : cases) {
        // Registration 9 with every value empty but Email, so only the tail of each listing
        // differs from case to case.
        ReceivedRegistration r{9, sys_days{2026y / December / 12} + 8h + 30min, {}, c.delivery};
        r.values.back() = "k@exempel.se";
        const std::string text = listed(ListingFormat::Text, {r});
        EXPECT_TRUE(text.ends_with("\nEmail=k@exempel.se\ndelivery=" + c.text + "\n")) << text;
        const std::string csv = listed(ListingFormat::Csv, {r});
        EXPECT_TRUE(csv.ends_with(",k@exempel.se," + c.csv + "\r\n")) << csv;
        const std::string json = listed(ListingFormat::Json, {r});
        EXPECT_TRUE(json.ends_with(",\"Email\":\"k@exempel.se\",\"delivery\":" + c.json + "}\n")) << json;
    }
}

// Terminals act on C1 controls as on C0 ones (U+009B as ESC [), and windows-1252 leaves five bytes undefined
// that arrive in the form as U+0081, U+008D, U+008F, U+0090 and U+009D. From U+00A0 on, characters are shown.
TEST(Listing, TextEscapesEveryControlCharacter)
{
    // U+009B and the five bytes windows-1252 leaves undefined are escaped as \x9B and so on,
    // whether stored as UTF-8 or as references like &#155;; from U+00A0 on, characters are shown
    // as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
        {"\u009B2J", "\\x9B2J"},
        {"\u0080\u0085\u009F", "\\x80\\x85\\x9F"},
        {"&#155;&#133;", "\\x9B\\x85"},
        {"\u0081\u008D\u008F\u0090\u009D", "\\x81\\x8D\\x8F\\x90\\x9D"},
        {"\u00A0\u00A1 Åsa ÿ \u0100 \u0160 \u201B", "\u00A0\u00A1 Åsa ÿ \u0100 \u0160 \u201B"},
    };
    for (const auto& [stored, shown] : cases) {
        ReceivedRegistration registration = awkward();
        registration.values[0] = stored;
        const std::string text = listed(ListingFormat::Text, {registration});
        // Takes only the Tagare line: from just after its '\n' to the next '\n'.
        const std::size_t line = text.find("\nTagare=") + 1;
        EXPECT_EQ(text.substr(line, text.find('\n', line) - line), "Tagare=" + shown);
    }
}

TEST(Listing, CsvAndJsonKeepC1ControlsAsTheyAre)
{
    // CSV and JSON keep C1 controls and U+00A0 as they are; the CSV search starts after the 'Z' of
    // the received time, so it matches the Tagare cell.
    const std::string value = "\u009B2J \u0085 \u0081\u008D\u008F\u0090\u009D \u00A0";
    ReceivedRegistration registration = awkward();
    registration.values[0] = value;
    EXPECT_NE(listed(ListingFormat::Csv, {registration}).find("Z," + value + ",2026-12-12,"), std::string::npos);
    EXPECT_NE(listed(ListingFormat::Json, {registration}).find("\"Tagare\":\"" + value + "\","), std::string::npos);
}

TEST(ListingTime, ReadsIso8601IntoAUtcTime)
{
    // Offsets are taken away to give UTC: 2026-12-01T00:30:00+01:00 is one hour earlier,
    // 2026-11-30 23:30:00, and 23:30-0100 on New Year's Eve is an hour later, 00:30 in 2027. Hour
    // 24, a one-digit offset, trailing text and a two-digit year are all refused.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"2026-12-01", "2026-12-01 00:00:00"},
        {"2026-12-01T08:30", "2026-12-01 08:30:00"},
        {"2026-12-01 08:30:15", "2026-12-01 08:30:15"},
        {"2026-12-01T08:30:15Z", "2026-12-01 08:30:15"},
        {"2026-12-01T00:30:00+01:00", "2026-11-30 23:30:00"},
        {"2026-12-31T23:30-0100", "2027-01-01 00:30:00"},
        {"2024-02-29", "2024-02-29 00:00:00"},
        {"2026-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-01T24:00", std::nullopt},
        {"2026-12-01T08", std::nullopt},
        {"2026-12-01T08:60", std::nullopt},
        {"2026-12-01T08:30:15+1", std::nullopt},
        {"2026-12-01T08:30:15+01:00junk", std::nullopt},
        {"2026-12-1", std::nullopt},
        {"26-12-01", std::nullopt},
        {"igår", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [given, shown] : cases) {
        const auto time = timeOfIso8601(given);
        // Compares optionals, so a refused input has to show as nullopt and not as some text.
        EXPECT_EQ(time ? std::optional(utcText(*time)) : std::nullopt, shown) << given;
    }
    // The 999 ms is dropped in both outputs, not rounded: 08:30:15.999 stays 08:30:15.
    const StoreTime time = sys_days{2026y / December / 1} + 8h + 30min + 15s + 999ms;
    EXPECT_EQ(utcText(time), "2026-12-01 08:30:15");
    EXPECT_EQ(iso8601Of(time), "2026-12-01T08:30:15Z");
}

} // namespace
