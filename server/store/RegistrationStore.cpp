#include "server/store/RegistrationStore.h"

#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"

#include <libpq-fe.h>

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

std::vector<long long> RegistrationStore::numbersOf(const std::string& email) const
{
    std::vector<long long> numbers;
    each({.email = email}, [&numbers](const ReceivedRegistration& r) { numbers.push_back(r.number); });
    return numbers;
}

int RegistrationStore::eraseSettledBefore(std::chrono::system_clock::time_point before)
{
    constexpr int Batch = 100;
    int erased = 0;
    for (std::vector<long long> some; !(some = settledBefore(before, Batch)).empty();)
        erased += erase(some);
    if (erased > 0)
        dropErasedBytes(Scrub::Log);
    return erased;
}

// libpq's own reading of the text tells its key=value form from a file name that happens to hold a "=".
bool isPostgresDatabase(const std::string& database)
{
    if (database.starts_with("postgresql://") || database.starts_with("postgres://"))
        return true;
    if (database.find('=') == std::string::npos)
        return false;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(database.c_str(), &error);
    PQfreemem(error);
    PQconninfoFree(options);
    return options != nullptr;
}

std::unique_ptr<RegistrationStore> openStore(const std::string& database, RegistrationStore::Purpose purpose)
{
    if (isPostgresDatabase(database))
        return std::make_unique<PostgresStore>(database, purpose);
    return std::make_unique<SqliteStore>(database, purpose);
}
