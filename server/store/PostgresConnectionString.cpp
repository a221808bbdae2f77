/*
 * Reads a PostgreSQL connection string with libpq's own parser and rebuilds it for messages
 * without its password. shownConnectionString gets the keyword and value pairs from
 * connectionWords and quotes each value through conninfoValue and escaped, so the rebuilt words
 * read back as the same settings.
 */
#include "server/store/PostgresConnectionString.h"

#include <libpq-fe.h>

#include <algorithm>

namespace {

std::string escaped(const std::string& value)
{
    std::string text;
    for (const char c : value) {
        if (c == '\\' || c == '\'')
            text += '\\';
        text += c;
    }
    return text;
}

// A value of a key=value connection string, quoted where it must be.
std::string conninfoValue(const std::string& value)
{
    // An empty value or one holding a space, tab, newline, quote or backslash is quoted, since
    // bare it would end the word early or be misread: o'k becomes 'o\'k'.
    if (!value.empty() && value.find_first_of(" \t\n'\\") == std::string::npos)
        return value;
    return '\'' + escaped(value) + '\'';
}

} // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> connectionWords(const std::string& conninfo)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    if (!options)
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> words;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (option->val)
            words.emplace_back(option->keyword, option->val);
    PQconninfoFree(options);
    return words;
}

std::string shownConnectionString(const std::string& conninfo)
{
    const auto words = connectionWords(conninfo);
    const auto isPassword = [](const auto& word) { return word.first == "password"; };
    // A URI without a password comes back unchanged, still a URI.
    if (!words || std::none_of(words->begin(), words->end(), isPassword))
        return conninfo;
    std::string shown;
    for (const auto& [keyword, value] : *words)
        if (keyword != "password")
            shown += (shown.empty() ? "" : " ") + keyword + '=' + conninfoValue(value);
    return shown;
}
