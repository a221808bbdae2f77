#pragma once

#include "server/ReceivedRegistration.h"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The registrations received, in an SQLite database file: one row per registration with its number, the
// time it arrived and its twelve fields as UTF-8 text. Each row is written in a transaction of its own, so
// a failure leaves no part of it behind. Safe to use from several threads.
class RegistrationStore {
public:
    enum class Purpose {
        // Opens the file for writing, creating file and table as needed, and makes sure a registration can be
        // written, so that a server never starts on a database it cannot store into.
        Storing,
        // Opens an existing file, for writing where the file allows: SQLite then rolls back a write that a crash
        // interrupted, which a read-only connection cannot. The listing itself writes nothing.
        Listing,
    };

    // Throws StoreError, naming the file, when it cannot serve its purpose.
    explicit RegistrationStore(const std::string& path, Purpose purpose = Purpose::Storing);
    ~RegistrationStore();
    RegistrationStore(const RegistrationStore&) = delete;
    RegistrationStore& operator=(const RegistrationStore&) = delete;

    // Stores one registration, stamped with the current time; returns its number. Throws StoreError.
    long long add(const RegistrationFieldValues& values);

    // Every registration, oldest first. Throws StoreError naming the file.
    std::vector<ReceivedRegistration> all() const;

    // Each registration received at or after `since` (as stored, "YYYY-MM-DD HH:MM:SS" UTC; "" for all), oldest
    // first, one at a time, so that a listing of any length needs the memory of one. Throws StoreError naming
    // the file.
    void each(const std::string& since, const std::function<void(const ReceivedRegistration&)>& visit) const;

private:
    void execute(const char* sql, const char* what) const;
    void checkWritable() const;
    StoreError failure(const std::string& what) const;

    std::string path_;
    sqlite3* db_ = nullptr;
    mutable std::mutex mutex_;
};
