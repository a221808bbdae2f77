#include "server/store/OpenStore.h"

#include "server/store/PostgresConnectionString.h"
#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"

namespace {

// libpq's own reading of the text tells its key=value form from a file name that happens to hold a "=".
bool isPostgresDatabase(const std::string& database)
{
    if (database.starts_with("postgresql://") || database.starts_with("postgres://"))
        return true;
    return database.find('=') != std::string::npos && connectionWords(database);
}

} // namespace

std::unique_ptr<RegistrationStore> openStore(const std::string& database, RegistrationStore::Purpose purpose)
{
    if (isPostgresDatabase(database))
        return std::make_unique<PostgresStore>(database, purpose);
    return std::make_unique<SqliteStore>(database, purpose);
}

std::string shownDatabase(const std::string& database)
{
    return isPostgresDatabase(database) ? shownConnectionString(database) : database;
}
