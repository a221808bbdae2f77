#include "registration/ReadOnlyFile.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace {

const std::intptr_t NoFile = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string errorCode(DWORD error) { return "error " + std::to_string(error); }

// Asks for the attributes alone: GetFileInformationByHandle also asks for the volume's serial number, which
// costs more than opening the file.
bool isRegularFile(HANDLE file)
{
    FILE_BASIC_INFO information{};
    return GetFileType(file) == FILE_TYPE_DISK &&
           GetFileInformationByHandleEx(file, FileBasicInfo, &information, sizeof information) &&
           (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Shared for reading, writing and deleting, so that the software that writes the file can rewrite it in place,
// or replace or remove it, while it is open here. A folder by the name fails to open (access denied), as does
// a file another program holds without sharing it for reading.
std::intptr_t openRegularFile(const std::filesystem::path& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return NoFile;
        throw FileUnreadable(path, "cannot be opened (" + errorCode(error) + ")");
    }
    if (!isRegularFile(file)) {
        CloseHandle(file);
        throw FileUnreadable(path, "is not a regular file");
    }
    return reinterpret_cast<std::intptr_t>(file);
}

} // namespace

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) : path_(path), handle_(openRegularFile(path)) {}

ReadOnlyFile::~ReadOnlyFile()
{
    if (isOpen())
        CloseHandle(asHandle(handle_));
}

bool ReadOnlyFile::isOpen() const { return handle_ != NoFile; }

std::size_t ReadOnlyFile::read(char* buffer, std::size_t size)
{
    if (!isOpen())
        return 0;
    DWORD got = 0;
    const auto wanted = DWORD(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(asHandle(handle_), buffer, wanted, &got, nullptr))
        throw FileUnreadable(path_, "reading failed (" + errorCode(GetLastError()) + ")");
    return got;
}
