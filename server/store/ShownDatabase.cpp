#include "server/store/RegistrationStore.h"

#include <libpq-fe.h>

#include <string_view>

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
    if (!value.empty() && value.find_first_of(" \t\n'\\") == std::string::npos)
        return value;
    return '\'' + escaped(value) + '\'';
}

} // namespace

// A connection string is shown without its password, and as given when it has none.
std::string shownDatabase(const std::string& conninfo)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    if (!options)
        return conninfo;
    bool password = false;
    std::string shown;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        if (std::string_view(option->keyword) == "password")
            password = true;
        else
            shown += (shown.empty() ? "" : " ") + std::string(option->keyword) + '=' + conninfoValue(option->val);
    }
    PQconninfoFree(options);
    return password ? shown : conninfo;
}
