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

namespace {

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

} // namespace

std::unique_ptr<RegistrationStore> openStore(const std::string& database, RegistrationStore::Purpose purpose)
{
    if (isPostgresDatabase(database))
        return std::make_unique<PostgresStore>(database, purpose);
    return std::make_unique<SqliteStore>(database, purpose);
}
