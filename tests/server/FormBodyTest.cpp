/*
 * Tests the form-body parser: how it splits a body into ordered name/value pairs and decodes its
 * bytes as windows-1252 into UTF-8, that it reads back whatever formUrlEncode makes of any text,
 * and how registrationFields picks the twelve fields from the parsed pairs. Each expectation is a
 * vector of pairs, so the order of the pairs, duplicate names and empty names all count.
 */
#include "server/http/FormBody.h"
#include "registration/RegistrationBody.h"
#include "server/http/RegistrationFields.h"
#include "server/store/Registration.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Copies each FormField into a plain pair in the parser's order, so that one EXPECT_EQ compares a
// whole parse.
Fields parsed(std::string_view body)
{
    Fields fields;
    for (const FormField& f : parseFormBody(body))
        fields.emplace_back(f.name, f.value);
    return fields;
}

TEST(FormBody, SplitsAndDecodesWindows1252FormData)
{
    // As expected here: empty segments between '&' are dropped, a name without '=' gets an empty
    // value, only the first '=' splits, and a '%' not followed by two hex digits stays as typed.
    const std::pair<std::string_view, Fields> cases[] = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"&&a=1&", {{"a", "1"}}},
        {"a&=x&b=", {{"a", ""}, {"", "x"}, {"b", ""}}},
        {"Dealer=Tel=evil", {{"Dealer", "Tel=evil"}}},
        {"T=%C5sa+%d6berg+%26+Co", {{"T", "Åsa Öberg & Co"}}},
        {"T=%2B46+8&E=a%3Db", {{"T", "+46 8"}, {"E", "a=b"}}},
        {"T=%80%81%9F", {{"T", "€\u0081Ÿ"}}},
        {"T=100%&U=%G1%4", {{"T", "100%"}, {"U", "%G1%4"}}},
        {"T=%26%23337%3B", {{"T", "&#337;"}}},
        {"T=\xE5\x80", {{"T", "å€"}}},
        {"Em%61il=x", {{"Email", "x"}}},
        {std::string_view("T=%00\0", 6), {{"T", std::string(2, '\0')}}},
    };
    for (const auto& [body, fields] : cases)
        EXPECT_EQ(parsed(body), fields) << body;
}

TEST(FormBody, ReadsBackWhatTheClientEncodes)
{
    const std::pair<std::u16string, std::string> cases[] = {
        {u"Åsa Öberg & Co", "Åsa Öberg & Co"}, {u"a+b=c&d", "a+b=c&d"}, {u"100% € ~/:?#", "100% € ~/:?#"},
        {u" \r\n\t\u0081", " \r\n\t\u0081"},   {u"ő", "&#337;"},        {u"😀", "&#128512;"},
    };
    for (const auto& [text, received] : cases)
        EXPECT_EQ(parsed("v=" + formUrlEncode(text)), (Fields{{"v", received}})) << received;
}

TEST(FormBody, PicksTheTwelveRegistrationFields)
{
    // Only the first of the two Tagare values is kept and Extra is dropped; indices 0, 5 and 11
    // are where Tagare, Ort and Email sit among the twelve.
    const auto fields = registrationFields(parseFormBody("Email=a%40b&Tagare=%C5sa&Tagare=second&Extra=1&Ort=Malm%F6"));
    ASSERT_TRUE(fields);
    RegistrationFieldValues expected;
    expected[0] = "Åsa";
    expected[5] = "Malmö";
    expected[11] = "a@b";
    EXPECT_EQ(*fields, expected);

    // No nonempty Email, matched case by case, means no registration, and a JSON body yields no
    // fields at all.
    for (const char* noAddress : {"", "Tagare=x", "Email=", "email=x", "{\"Email\":\"x\"}"})
        EXPECT_FALSE(registrationFields(parseFormBody(noAddress))) << noAddress;
}

} // namespace
