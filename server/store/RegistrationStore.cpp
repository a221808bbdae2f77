#include "server/store/RegistrationStore.h"

#include "server/store/SqliteStore.h"

#include <chrono>

StoreTime storeTimeNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<ReceivedRegistration> RegistrationStore::all() const
{
    std::vector<ReceivedRegistration> registrations;
    each({}, [&registrations](const ReceivedRegistration& r) { registrations.push_back(r); });
    return registrations;
}

std::unique_ptr<RegistrationStore> openStore(const std::string& database, RegistrationStore::Purpose purpose)
{
    return std::make_unique<SqliteStore>(database, purpose);
}
