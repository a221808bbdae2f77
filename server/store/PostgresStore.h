#pragma once

#include "server/store/PostgresConnections.h"
#include "server/store/RegistrationStore.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The registrations in a PostgreSQL database, which several servers may share: each stores what it receives,
// numbered from one sequence, and a due delivery is claimed by one server at a time. A claim is written in
// the delivery's row with the time it lapses, so that the delivery of a server that died is taken over by
// another once its claim has lapsed; while a server holds its claim, the others pass the row over without
// waiting for it (FOR UPDATE SKIP LOCKED). The connection string is libpq's, a postgresql:// URI or
// key=value words; a password comes from libpq's password file (~/.pgpass, PGPASSFILE), never the string
// shown in messages. Connections broken by a restart of the database or the network are replaced by
// themselves; meanwhile every call fails with a StoreError that is for now.
//
// Values are stored as the text they are. PostgreSQL's text holds no NUL character: one that arrived is
// stored as U+FFFF, a noncharacter that nothing a client sends can put into a value, and given back as NUL.
class PostgresStore : public RegistrationStore {
public:
    // Throws StoreError, naming the database, when it cannot serve its purpose.
    explicit PostgresStore(const std::string& conninfo, Purpose purpose = Purpose::Storing);

    using RegistrationStore::add;
    std::vector<long long> add(const std::vector<RegistrationFieldValues>& registrations) override;

    std::optional<long long> dueDelivery(StoreTime now) const override;
    // When the next delivery falls due or a claim lapses, if any does.
    std::optional<StoreTime> nextDeliveryTime() const override;
    std::optional<long long> claimDueDelivery(StoreTime now, StoreTime heldUntil) override;
    void deliverySucceeded(long long number) override;
    void deliveryPostponed(long long number, StoreTime until, const std::string& error) override;
    void deliveryFailed(long long number, const std::string& error) override;
    int redeliver(std::optional<long long> number) override;
    DeliveryFigures deliveryFigures() const override;
    std::optional<ConnectionPoolFigures> connectionPool() const override { return connections_.figures(); }

    void check() override;
    // A copy of a PostgreSQL database is pg_dump's to make: throws StoreError saying how.
    void backUpTo(const std::string& path) const override;

    // The connection string as messages show it, without a password.
    const std::string& name() const { return name_; }

protected:
    bool readListingBatch(const ListingFilter& filter, long long after,
                          std::vector<ReceivedRegistration>& batch) const override;

private:
    // Runs `work` on a connection; a failure becomes a StoreError saying what could not be done.
    template <typename Work>
    auto withConnection(const char* what, const Work& work) const;
    void change(const char* sql, const std::vector<std::optional<std::string>>& parameters);

    std::string name_;
    mutable PostgresConnections connections_;
};

template <typename Work>
auto PostgresStore::withConnection(const char* what, const Work& work) const
{
    try {
        return work(connections_.take());
    } catch (const PostgresFailure& failure) {
        throw StoreError(std::string("cannot ") + what + ' ' + name_ + ": " + failure.message, failure.temporary);
    }
}
