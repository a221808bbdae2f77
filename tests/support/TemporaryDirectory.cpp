/*
 * Writes a file in the directory, replacing whatever it held with exactly the given bytes.
 */
#include "support/TemporaryDirectory.h"

#include <fstream>

void CurrentTemporaryDirectory::write(std::string_view name, std::string_view bytes) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
