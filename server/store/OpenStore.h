#pragma once

#include "server/store/RegistrationStore.h"

#include <memory>
#include <string>

// The store `database` names: an SQLite file by its path, or a PostgreSQL database by libpq's connection URI
// ("postgresql://…") or its "key=value" form.
std::unique_ptr<RegistrationStore> openStore(const std::string& database,
                                             RegistrationStore::Purpose purpose = RegistrationStore::Purpose::Storing);

// The database as messages show it: a file's path as it is, a connection string without its password.
std::string shownDatabase(const std::string& database);
