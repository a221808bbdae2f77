/*
 * Creates a uniquely named directory under the system temporary path and makes it current for the
 * object's life. Afterwards it restores the old current directory and deletes the tree.
 */
#include "tests/support/core/TemporaryDirectory.h"

#include <fstream>
#include <random>
#include <string>

namespace {

std::filesystem::path createUniqueDirectory()
{
    std::random_device random;
    for (;;) {
        const auto path = std::filesystem::temp_directory_path() /
                          ("kundregistrering-test-" + std::to_string(random()) + std::to_string(random()));
        // create_directory returns false when the name already exists, so a clash just draws new
        // random numbers.
        if (std::filesystem::create_directory(path))
            return path;
    }
}

} // namespace

CurrentTemporaryDirectory::CurrentTemporaryDirectory()
    : previous_(std::filesystem::current_path()), path_(createUniqueDirectory())
{
    std::filesystem::current_path(path_);
}

CurrentTemporaryDirectory::~CurrentTemporaryDirectory()
{
    std::error_code ignored;
    // Errors are ignored so the destructor cannot throw.
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void CurrentTemporaryDirectory::write(std::string_view name, std::string_view bytes) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
