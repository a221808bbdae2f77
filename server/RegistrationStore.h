#pragma once

#include "server/ReceivedRegistration.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which registrations a listing takes.
struct ListingFilter {
    std::string since;               // received at or after this time, as stored; "" for all
    bool undeliveredOnly = false;    // only those still due for delivery or failed
    std::optional<long long> number; // only this one
};

// Milliseconds since the Unix epoch: when a delivery is due.
using StoreTime = std::int64_t;
StoreTime storeTimeNow();

// The registrations received, in an SQLite database file: one row per registration with its number, the
// time it arrived and its twelve fields as UTF-8 text, and beside it the registration's delivery. The file is
// in write-ahead-log mode, so that a listing read however slowly never holds up a registration being stored.
// What is written goes in a transaction, so a failure leaves no part of it behind. Safe to use from several
// threads.
class RegistrationStore {
public:
    enum class Purpose {
        // Opens the file for writing, creating file and tables as needed, and makes sure a registration can be
        // written, so that a server never starts on a database it cannot store into.
        Storing,
        // Opens an existing file, for writing where the file allows: SQLite then rolls back a write that a crash
        // interrupted, which a read-only connection cannot. A listing writes nothing.
        Listing,
    };
    static constexpr std::chrono::milliseconds DefaultBusyTimeout{5000};

    // Throws StoreError, naming the file, when it cannot serve its purpose.
    explicit RegistrationStore(const std::string& path, Purpose purpose = Purpose::Storing,
                               std::chrono::milliseconds busyTimeout = DefaultBusyTimeout);
    ~RegistrationStore();
    RegistrationStore(const RegistrationStore&) = delete;
    RegistrationStore& operator=(const RegistrationStore&) = delete;

    // Stores registrations in one transaction, stamped with the current time, each with its duty to be
    // delivered; returns their numbers in order. Throws StoreError.
    std::vector<long long> add(const std::vector<RegistrationFieldValues>& registrations);
    long long add(const RegistrationFieldValues& values) { return add(std::vector{values}).front(); }

    // Every registration, oldest first. Throws StoreError naming the file.
    std::vector<ReceivedRegistration> all() const;

    // Each registration the filter takes, oldest first, one at a time, so that a listing of any length needs
    // the memory of one. Throws StoreError naming the file.
    void each(const ListingFilter& filter, const std::function<void(const ReceivedRegistration&)>& visit) const;

    // The registration with the lowest number whose delivery is due by `now`.
    std::optional<long long> dueDelivery(StoreTime now) const;
    // When the next delivery falls due, if any is.
    std::optional<StoreTime> nextDeliveryTime() const;
    void deliveryStarted(long long number);
    void deliverySucceeded(long long number);
    void deliveryPostponed(long long number, StoreTime until, const std::string& error);
    void deliveryFailed(long long number, const std::string& error);
    // Makes the registration's delivery due again at once, or every failed one's when no number is given;
    // returns how many.
    int redeliver(std::optional<long long> number);

    // Writes a consistent copy of the whole database to `path`, a file of its own that needs no log beside it.
    void backUpTo(const std::string& path) const;

private:
    void execute(const char* sql, const char* what) const;
    void checkWritable() const;
    void createTables() const;
    bool hasDeliveries() const;
    StoreError failure(const std::string& what) const;

    std::string path_;
    sqlite3* db_ = nullptr;
    mutable std::mutex mutex_;
};
