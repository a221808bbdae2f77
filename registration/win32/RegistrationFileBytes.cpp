#include "registration/Module1.h"
#include "registration/ReadOnlyFile.h"
#include "registration/RegistrationFile.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

// kernel32's profile reader opens the file anew for every key, and the software that writes the registration
// file may replace it, or rewrite it in place, between two of those reads. So the file's size and times are
// looked at before the eleven reads and again after them: when they differ, the values may come from two
// versions, and the file is read again, this time held open across the reads. Windows renames nothing over an
// open file, so a replacement then waits the reads out, and only a file rewritten in place under every read can
// make the read fail. The first read holds nothing, so a writer seldom waits at all. The looks ask the file
// system for the attributes alone, which costs far less than one profile read, and nothing is written anywhere.

namespace {

constexpr int ReadAttempts = 10;

struct FileVersion {
    DWORD attributes = 0;
    DWORD sizeHigh = 0;
    DWORD sizeLow = 0;
    FILETIME created{};
    FILETIME written{};
    bool operator==(const FileVersion& other) const
    {
        return attributes == other.attributes && sizeHigh == other.sizeHigh && sizeLow == other.sizeLow &&
               CompareFileTime(&created, &other.created) == 0 && CompareFileTime(&written, &other.written) == 0;
    }
};

// The version of the file there is now, or nothing when there is no such file.
std::optional<FileVersion> versionOf(const std::filesystem::path& file)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        throw FileUnreadable(file, "its size and times cannot be read (error " + std::to_string(error) + ")");
    }
    return FileVersion{data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime,
                       data.ftLastWriteTime};
}

std::optional<std::string> inSystemCodePage(const std::wstring& text)
{
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy)
        return std::nullopt;
    std::string ansi(std::size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, ansi.data(), size, nullptr, nullptr);
    ansi.pop_back(); // the terminating zero
    return ansi;
}

std::wstring shortPath(const std::wstring& path)
{
    std::wstring result(GetShortPathNameW(path.c_str(), nullptr, 0), L'\0');
    if (result.empty() || GetShortPathNameW(path.c_str(), result.data(), DWORD(result.size())) == 0)
        return path;
    result.resize(result.find(L'\0'));
    return result;
}

// The path as the profile reader takes it, in the system code page; its short form when the long one has
// characters the code page lacks.
std::string profileReaderPath(const std::filesystem::path& file)
{
    const std::wstring path = std::filesystem::absolute(file).wstring();
    if (auto ansi = inSystemCodePage(path))
        return *ansi;
    if (auto ansi = inSystemCodePage(shortPath(path)))
        return *ansi;
    throw FileUnreadable(file, "its folder's name does not fit the system code page");
}

std::string readValue(const std::string& file, std::string_view key)
{
    char buffer[RegistrationValueBufferSize];
    const std::string section(RegistrationSection);
    const std::string name(key);
    const DWORD count =
        GetPrivateProfileStringA(section.c_str(), name.c_str(), "", buffer, sizeof buffer, file.c_str());
    return std::string(buffer, std::min<DWORD>(count, LongestRegistrationValue));
}

} // namespace

RegistrationBytes readRegistrationBytes(const std::filesystem::path& file)
{
    std::optional<std::string> path;
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        const std::optional<FileVersion> before = versionOf(file);
        if (!before)
            return {};
        // The profile reader reads a file it cannot open as one without the keys; opening it here first tells
        // a folder, a file the user may not read or one another program holds from a registration left empty.
        std::optional<ReadOnlyFile> opened(std::in_place, file);
        if (!opened->isOpen())
            continue; // removed since the look
        if (attempt == 0)
            opened.reset();
        if (!path)
            path = profileReaderPath(file);
        RegistrationBytes bytes;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = readValue(*path, RegistrationKeys[i]);
        if (versionOf(file) == before)
            return bytes;
    }
    throw FileUnreadable(file, "it changed while it was read, " + std::to_string(ReadAttempts) + " times running");
}
