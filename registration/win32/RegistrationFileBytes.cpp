#include "registration/Module1.h"
#include "registration/ReadOnlyFile.h"
#include "registration/RegistrationFile.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// kernel32's profile reader opens the file anew for every key, and the software that writes the registration
// file may replace it between two of those reads. So they read a private copy, taken through one open handle
// of the file: all eleven values of a send come from one version of it.

namespace {

std::runtime_error systemFailure(const char* what)
{
    return std::runtime_error(std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

// A copy of a file in the user's temporary folder, removed again when this object goes.
class PrivateCopy {
public:
    explicit PrivateCopy(ReadOnlyFile& source);
    // A copy of the file, or nothing when there is no such file. The file is open only while it is copied.
    static std::unique_ptr<PrivateCopy> of(const std::filesystem::path& file)
    {
        ReadOnlyFile source(file);
        return source.isOpen() ? std::make_unique<PrivateCopy>(source) : nullptr;
    }
    ~PrivateCopy() { DeleteFileW(path_.c_str()); }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

std::wstring uniqueTemporaryFile()
{
    std::array<wchar_t, MAX_PATH + 1> folder{};
    std::array<wchar_t, MAX_PATH + 1> name{};
    const DWORD length = GetTempPathW(DWORD(folder.size()), folder.data());
    if (length == 0 || length > folder.size() || GetTempFileNameW(folder.data(), L"krg", 0, name.data()) == 0)
        throw systemFailure("no temporary file for the copy of the registration file");
    return name.data();
}

// The copy's handle, closed when it goes; the copy itself is removed unless kept.
class CopyBeingWritten {
public:
    explicit CopyBeingWritten(const std::wstring& path)
        : path_(path),
          handle_(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr))
    {
        if (handle_ == INVALID_HANDLE_VALUE) {
            DeleteFileW(path_.c_str());
            throw systemFailure("cannot write the copy of the registration file");
        }
    }
    ~CopyBeingWritten()
    {
        CloseHandle(handle_);
        if (!kept_)
            DeleteFileW(path_.c_str());
    }
    CopyBeingWritten(const CopyBeingWritten&) = delete;
    CopyBeingWritten& operator=(const CopyBeingWritten&) = delete;

    void write(const char* bytes, std::size_t size)
    {
        DWORD put = 0;
        if (!WriteFile(handle_, bytes, DWORD(size), &put, nullptr) || put != size)
            throw systemFailure("cannot write the copy of the registration file");
    }
    void keep() { kept_ = true; }

private:
    const std::wstring& path_;
    HANDLE handle_;
    bool kept_ = false;
};

// A read that fails part-way (FileUnreadable) leaves no copy behind.
PrivateCopy::PrivateCopy(ReadOnlyFile& source) : path_(uniqueTemporaryFile())
{
    CopyBeingWritten copy(path_);
    std::array<char, 64 * 1024> chunk;
    for (std::size_t got; (got = source.read(chunk.data(), chunk.size())) > 0;)
        copy.write(chunk.data(), got);
    copy.keep();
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
std::string ansiPath(const std::wstring& path)
{
    if (auto ansi = inSystemCodePage(path))
        return *ansi;
    if (auto ansi = inSystemCodePage(shortPath(path)))
        return *ansi;
    throw std::runtime_error("the temporary folder's name does not fit the system code page");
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
    RegistrationBytes bytes;
    const std::unique_ptr<PrivateCopy> copy = PrivateCopy::of(file);
    if (!copy)
        return bytes;
    const std::string path = ansiPath(copy->path());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = readValue(path, RegistrationKeys[i]);
    return bytes;
}
