/*
 * Builds the biggest registration body: every value filled to its longest length, and a 32767-unit
 * e-mail of replacement characters.
 */
#include "tests/support/server/LargestRegistration.h"

#include "registration/RegistrationBody.h"
#include "registration/RegistrationFile.h"

std::string largestRegistrationBody()
{
    std::string longestValue;
    while (longestValue.size() < LongestRegistrationValue)
        longestValue += "\xDF\xBF"; // U+07FF
    RegistrationValues values;
    values.fill(decodeRegistrationValue(longestValue));
    return buildRegistrationBody(values, std::u16string(32767, u'\uFFFD'));
}
