#include "registration/ReadOnlyFile.h"

#include <windows.h>

#include <algorithm>

namespace {

const std::intptr_t NoFile = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool isRegularFile(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Shared for reading, writing and deleting, so that the software that writes the file can rewrite it in place,
// or replace or remove it, while it is open here.
std::intptr_t openRegularFile(const std::filesystem::path& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file != INVALID_HANDLE_VALUE && !isRegularFile(file)) {
        CloseHandle(file);
        return NoFile;
    }
    return reinterpret_cast<std::intptr_t>(file);
}

} // namespace

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) : handle_(openRegularFile(path)) {}

ReadOnlyFile::~ReadOnlyFile()
{
    if (isOpen())
        CloseHandle(asHandle(handle_));
}

bool ReadOnlyFile::isOpen() const { return handle_ != NoFile; }

std::size_t ReadOnlyFile::read(char* buffer, std::size_t size)
{
    DWORD got = 0;
    const auto wanted = DWORD(std::min<std::size_t>(size, 1u << 30));
    if (!isOpen() || !ReadFile(asHandle(handle_), buffer, wanted, &got, nullptr))
        return 0;
    return got;
}
