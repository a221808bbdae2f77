#include "server/store/OwnerOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void createOwnerOnlyFile(const std::string& path)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (file < 0)
        return;
    // open() applies the umask, which can only take bits away: 0600 stays unless the umask takes from the
    // owner, which a database the server must write cannot do with.
    fchmod(file, S_IRUSR | S_IWUSR);
    close(file);
}
