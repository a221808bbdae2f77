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
    enum class Action { Serve, List, Redeliver, Backup, Erase, Help };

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
    std::optional<int> keepDays; // erase what was delivered or failed this many days ago; nothing keeps all
    // Listing
    ListingFormat format = ListingFormat::Text;
    std::optional<StoreTime> since; // nothing for every registration
    bool undelivered = false;
    std::string email; // only this person's registrations; "" for everyone's
    // --redeliver: one registration, or nothing for every failed one
    std::optional<long long> redeliver;
    std::string backupFile;
    // --erase: one registration by its number, or every one of an e-mail address
    std::optional<long long> eraseNumber;
    std::string eraseEmail;
};

// Printed from the table of options the parser reads.
extern const std::string UsageText;

// Reads the options UsageText describes, also as --option=value. Throws UsageError.
ServerOptions parseCommandLine(const std::vector<std::string>& arguments);
