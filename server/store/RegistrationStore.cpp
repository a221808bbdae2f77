#include "server/store/RegistrationStore.h"

// In batches of a few MiB, each read by itself and visited after it has been read, so that a reader that takes
// its time over the rows (a listing in a pager) holds neither a transaction nor a connection meanwhile, and an
// SQLite file's log is not kept growing behind it. Registrations are never changed once stored, and new ones
// get higher numbers, so the batches together are every registration there was when the listing began, and
// perhaps some that came after.
void RegistrationStore::each(const ListingFilter& filter,
                             const std::function<void(const ReceivedRegistration&)>& visit) const
{
    std::vector<ReceivedRegistration> batch;
    for (long long after = 0;;) {
        batch.clear();
        const bool more = readListingBatch(filter, after, batch);
        for (const ReceivedRegistration& r : batch)
            visit(r);
        if (!more || batch.empty())
            return;
        after = batch.back().number;
    }
}

std::vector<ReceivedRegistration> RegistrationStore::all() const
{
    std::vector<ReceivedRegistration> registrations;
    each({}, [&registrations](const ReceivedRegistration& r) { registrations.push_back(r); });
    return registrations;
}
