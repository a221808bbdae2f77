#pragma once

#include "server/store/RegistrationStore.h"

#include <chrono>
#include <mutex>
#include <string>

struct sqlite3;

// The registrations in an SQLite database file: one row per registration, and one per delivery beside it. The
// file is in write-ahead-log mode, so that a listing read however slowly never holds up a registration being
// stored. A delivery is held by the one server that stores into the file; a server that stops while a delivery
// runs runs it again at its next start.
class SqliteStore : public RegistrationStore {
public:
    static constexpr std::chrono::milliseconds DefaultBusyTimeout{5000};

    // For listing, opens an existing file for writing where the file allows: SQLite then rolls back a write
    // that a crash interrupted, which a read-only connection cannot. A listing writes nothing. Throws
    // StoreError, naming the file, when it cannot serve its purpose.
    explicit SqliteStore(const std::string& path, Purpose purpose = Purpose::Storing,
                         std::chrono::milliseconds busyTimeout = DefaultBusyTimeout);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    using RegistrationStore::add;
    std::vector<long long> add(const std::vector<RegistrationFieldValues>& registrations) override;

    std::optional<long long> dueDelivery(StoreTime now) const override;
    std::optional<StoreTime> nextDeliveryTime() const override;
    std::optional<long long> claimDueDelivery(StoreTime now, StoreTime heldUntil) override;
    void deliverySucceeded(long long number) override;
    void deliveryPostponed(long long number, StoreTime until, const std::string& error) override;
    void deliveryFailed(long long number, const std::string& error) override;
    int redeliver(std::optional<long long> number) override;
    DeliveryFigures deliveryFigures() const override;

    void check() override;
    // A file of its own that needs no log beside it.
    void backUpTo(const std::string& path) const override;

protected:
    bool readListingBatch(const ListingFilter& filter, long long after,
                          std::vector<ReceivedRegistration>& batch) const override;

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
