#pragma once

#include "server/Listing.h"

#include <stdexcept>
#include <string>
#include <vector>

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServerOptions {
    enum class Action { Serve, List, Help };

    Action action = Action::Serve;
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string database = "registrations.db";
    ListingFormat format = ListingFormat::Text;
    std::string since; // as stored, "" for every registration
};

extern const char* const UsageText;

// Reads --listen HOST:PORT, --db FILE, --list with --format FORMAT and --since TIME, and --help (also as
// --option=value). Throws UsageError.
ServerOptions parseCommandLine(const std::vector<std::string>& arguments);
