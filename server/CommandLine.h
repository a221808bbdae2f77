#pragma once

#include "server/http/ClientLimits.h"
#include "server/listing/Listing.h"
#include "server/store/StoreTime.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServerOptions {
    enum class Action { Serve, List, Redeliver, Backup, Help };

    Action action = Action::Serve;
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string database = "registrations.db";
    // Serving
    std::string deliver; // "" for no delivery command
    std::optional<std::chrono::milliseconds> deliverTimeout;
    std::optional<std::chrono::milliseconds> deliverRetry;
    std::string reply; // "" for the default
    ClientLimits clients;
    // --metrics-listen: off unless an address is given
    std::string metricsHost;
    int metricsPort = 0;
    bool metrics = false;
    // Listing
    ListingFormat format = ListingFormat::Text;
    std::optional<StoreTime> since; // nothing for every registration
    bool undelivered = false;
    // --redeliver: one registration, or nothing for every failed one
    std::optional<long long> redeliver;
    std::string backupFile;
};

// Printed from the table of options the parser reads.
extern const std::string UsageText;

// Reads the options UsageText describes, also as --option=value. Throws UsageError.
ServerOptions parseCommandLine(const std::vector<std::string>& arguments);
