#pragma once

#include "server/ReceivedRegistration.h"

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
    enum class Access { ReadWrite, ReadOnly };

    // Opens the database, creating file and table for ReadWrite. Throws StoreError.
    explicit RegistrationStore(const std::string& path, Access access = Access::ReadWrite);
    ~RegistrationStore();
    RegistrationStore(const RegistrationStore&) = delete;
    RegistrationStore& operator=(const RegistrationStore&) = delete;

    // Stores one registration, stamped with the current time; returns its number. Throws StoreError.
    long long add(const RegistrationFieldValues& values);

    // Every registration, oldest first. Throws StoreError.
    std::vector<ReceivedRegistration> all() const;

private:
    void execute(const char* sql) const;

    sqlite3* db_ = nullptr;
    mutable std::mutex mutex_;
};
