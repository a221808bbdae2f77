#pragma once

#include <string>

// Makes `path` an empty file that only its owner may read and write (0600, whatever the umask), unless a file
// of that name is there already, which is left as it is. SQLite gives a database's log files (-wal, -shm,
// -journal) the permissions of the database, so a database begun in such a file keeps customers' data
// private in all of them. A failure is left for the open that follows to report.
void createOwnerOnlyFile(const std::string& path);
