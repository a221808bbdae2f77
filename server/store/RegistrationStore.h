#pragma once

#include "server/store/Registration.h"
#include "server/store/StoreTime.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A store that cannot do what was asked. `forNow` when waiting may cure it (the database is locked or busy,
// its disk is full, its server cannot be reached): a registration refused so is to be sent again later.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& what, bool forNow = false) : std::runtime_error(what), forNow_(forNow) {}

    bool forNow() const { return forNow_; }

private:
    bool forNow_;
};

// Which registrations a listing takes.
struct ListingFilter {
    std::optional<StoreTime> since;  // received at or after this time; nothing for all
    bool undeliveredOnly = false;    // only those still due for delivery or failed
    std::optional<long long> number; // only this one
};

// Where the deliveries stand, for the metrics: how many are due and failed, and how long ago the oldest due one
// arrived (0 when none is due).
struct DeliveryFigures {
    long long due = 0;
    long long failed = 0;
    double oldestDueSeconds = 0;
};

// A store's connections to its database server, for the metrics.
struct ConnectionPoolFigures {
    long long idle = 0;
    long long inUse = 0;
    unsigned long long reconnects = 0; // connections opened to replace one found broken
};

// The registrations received, each with its number, the time it arrived and its twelve fields as UTF-8 text,
// and beside it the registration's delivery. What is written goes in one transaction, so a failure leaves no
// part of it behind. Safe to use from several threads. Every operation throws StoreError naming the store.
// What is the same in every database is written here; each store behind it (SqliteStore, PostgresStore) has
// its own SQL.
class RegistrationStore {
public:
    enum class Purpose {
        // Creates the store's tables as needed, and makes sure a registration can be written, so that a server
        // never starts on a database it cannot store into.
        Storing,
        // Opens an existing store for listing, redelivering or backing up.
        Listing,
    };

    virtual ~RegistrationStore() = default;

    // Stores registrations in one transaction, stamped with the current time, each with its duty to be
    // delivered; returns their numbers in order, unique and rising.
    virtual std::vector<long long> add(const std::vector<RegistrationFieldValues>& registrations) = 0;
    long long add(const RegistrationFieldValues& values) { return add(std::vector{values}).front(); }

    // Each registration the filter takes, oldest first, one at a time, so that a listing of any length needs
    // the memory of a few.
    void each(const ListingFilter& filter, const std::function<void(const ReceivedRegistration&)>& visit) const;
    // Every registration, oldest first.
    std::vector<ReceivedRegistration> all() const;

    // The registration with the lowest number whose delivery is due by `now` and that nobody holds.
    virtual std::optional<long long> dueDelivery(StoreTime now) const = 0;
    // When the next delivery falls due, if any is.
    virtual std::optional<StoreTime> nextDeliveryTime() const = 0;
    // Takes the lowest-numbered delivery due by `now` that nobody holds, counts the attempt and holds it until
    // `heldUntil`: until then no other server runs it, and after that, when its server died meanwhile, another
    // takes it over. What comes of the attempt lets it go.
    virtual std::optional<long long> claimDueDelivery(StoreTime now, StoreTime heldUntil) = 0;
    virtual void deliverySucceeded(long long number) = 0;
    // Due again from `until`; at once from the epoch, StoreTime().
    virtual void deliveryPostponed(long long number, StoreTime until, const std::string& error) = 0;
    virtual void deliveryFailed(long long number, const std::string& error) = 0;
    virtual DeliveryFigures deliveryFigures() const = 0;
    // Nothing for a store without connections to a server.
    virtual std::optional<ConnectionPoolFigures> connectionPool() const { return std::nullopt; }
    // Makes the registration's delivery due again at once, or every failed one's when no number is given;
    // returns how many.
    virtual int redeliver(std::optional<long long> number) = 0;

    // Throws StoreError when a registration could not be stored now: the database is locked, read-only or
    // cannot be reached. Changes nothing.
    virtual void check() = 0;

    // Writes a consistent copy of the whole store to `path`.
    virtual void backUpTo(const std::string& path) const = 0;

protected:
    // A batch of a listing ends with the registration whose values bring it to this many bytes.
    static constexpr std::size_t ListingBatchBytes = 4 * 1024 * 1024;

    // Appends to `batch` the registrations the filter takes numbered above `after`, oldest first, up to the one
    // whose values bring the batch to ListingBatchBytes, or fewer, read at once: nothing of the database is
    // held once it returns. False when no registration comes after them.
    virtual bool readListingBatch(const ListingFilter& filter, long long after,
                                  std::vector<ReceivedRegistration>& batch) const = 0;
};
