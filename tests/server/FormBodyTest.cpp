#include "registration/RegistrationBody.h"
#include "server/FormBody.h"
#include "server/ReceivedRegistration.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Fields = std::vector<std::pair<QString, QString>>;

Fields parsed(std::string_view body)
{
    Fields fields;
    for (const FormField& f : parseFormBody(body))
        fields.emplace_back(f.name, f.value);
    return fields;
}

TEST(FormBody, SplitsAndDecodesWindows1252FormData)
{
    const std::pair<std::string_view, Fields> cases[] = {
        {"", {}},
        {"a=1&b=2", {{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}}},
        {"&&a=1&", {{u"a"_s, u"1"_s}}},
        {"a&=x&b=", {{u"a"_s, u""_s}, {u""_s, u"x"_s}, {u"b"_s, u""_s}}},
        {"Dealer=Tel=evil", {{u"Dealer"_s, u"Tel=evil"_s}}},
        {"T=%C5sa+%d6berg+%26+Co", {{u"T"_s, u"Åsa Öberg & Co"_s}}},
        {"T=%2B46+8&E=a%3Db", {{u"T"_s, u"+46 8"_s}, {u"E"_s, u"a=b"_s}}},
        {"T=%80%81%9F", {{u"T"_s, u"€\u0081Ÿ"_s}}},
        {"T=100%&U=%G1%4", {{u"T"_s, u"100%"_s}, {u"U"_s, u"%G1%4"_s}}},
        {"T=%26%23337%3B", {{u"T"_s, u"&#337;"_s}}},
        {"T=\xE5\x80", {{u"T"_s, u"å€"_s}}},
        {"Em%61il=x", {{u"Email"_s, u"x"_s}}},
        {std::string_view("T=%00\0", 6), {{u"T"_s, QString(2, QChar(0))}}},
    };
    for (const auto& [body, fields] : cases)
        EXPECT_EQ(parsed(body), fields) << body;
}

TEST(FormBody, ReadsBackWhatTheClientEncodes)
{
    const std::pair<QString, QString> cases[] = {
        {u"Åsa Öberg & Co"_s, u"Åsa Öberg & Co"_s},
        {u"a+b=c&d"_s, u"a+b=c&d"_s},
        {u"100% € ~/:?#"_s, u"100% € ~/:?#"_s},
        {u" \r\n\t\u0081"_s, u" \r\n\t\u0081"_s},
        {u"ő"_s, u"&#337;"_s},
        {u"😀"_s, u"&#128512;"_s},
    };
    for (const auto& [text, received] : cases) {
        const std::string body = "v=" + formUrlEncode(text.toStdU16String());
        EXPECT_EQ(parsed(body), (Fields{{u"v"_s, received}}))
            << text.toStdString();
    }
}

TEST(FormBody, PicksTheTwelveRegistrationFields)
{
    const auto fields = registrationFields(parseFormBody("Email=a%40b&Tagare=%C5sa&Tagare=second&Extra=1&Ort=Malm%F6"));
    ASSERT_TRUE(fields);
    RegistrationFieldValues expected;
    expected[0] = "Åsa";
    expected[5] = "Malmö";
    expected[11] = "a@b";
    EXPECT_EQ(*fields, expected);

    for (const char* noAddress : {"", "Tagare=x", "Email=", "email=x", "{\"Email\":\"x\"}"})
        EXPECT_FALSE(registrationFields(parseFormBody(noAddress))) << noAddress;
}

} // namespace
