/*
 * Turns raw fuzzer bytes into calls on the registration code and checks each result against
 * properties it must keep, throwing std::logic_error through require when one fails. profileReader
 * writes the input's tail to a memory-only file and scans it with ProfileScanner at two read
 * sizes. It then compares that value with GetPrivateProfileStringA on the same file, section and
 * key. bodyEncoder builds UTF-16 input and checks the form encoder's alphabet and length.
 * replyDecoder labels a body with a charset and checks the decoded text for NULs, unpaired
 * surrogates and lost bytes.
 */
#include "fuzz/FuzzEntries.h"

#include "registration/Module1.h"
#include "registration/RegistrationBody.h"
#include "registration/RegistrationFile.h"
#include "registration/ReplyText.h"
#include "registration/ScanProfileFile.h"
#include "registration/Utf16.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fuzz_entries {
namespace {

void require(bool promise, const char* what)
{
    if (!promise)
        throw std::logic_error(what);
}

// Splits off the text before the first '\n'; an input without one is all head.
std::string_view takeLine(std::string_view& input)
{
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    // With no '\n', end is npos, so the whole input is consumed and the next call returns an empty
    // view; e.g. "s\nk" gives "s", then "k", leaving input empty.
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

// A file that lives in memory only, named by its /proc path.
class MemoryFile {
public:
    // memfd_create makes an anonymous file; its /proc/self/fd path lets calls that take a path
    // open it while fd_ stays open. The loop handles short writes, and a write of 0 or -1 throws.
    explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("profile", MFD_CLOEXEC))
    {
        require(fd_ >= 0, "memfd_create failed");
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
            require(wrote > 0, "writing the memory file failed");
            done += std::size_t(wrote);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const char* path() const { return path_.c_str(); }

private:
    int fd_;
    std::string path_;
};

bool isFormByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_' || c == '+' || c == '%';
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Whether UTF-16 text pairs every surrogate.
bool isValidUtf16(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isLowSurrogate(text[i]))
            return false;
        // A high surrogate takes the next unit with it: at the end of the text, or followed by
        // anything but a low surrogate, the text is invalid. The pre-increment skips the matched
        // low surrogate so the check above never sees it.
        if (isHighSurrogate(text[i]) && (++i == text.size() || !isLowSurrogate(text[i])))
            return false;
    }
    return true;
}

// The value the scanner finds for one key, the file read in pieces of `chunkSize` bytes.
std::optional<std::string> scanFile(const char* path, std::string_view section, std::string_view key,
                                    std::size_t chunkSize)
{
    // Only one key is asked for, so its value is at index 0.
    ProfileScanner scanner(section, std::span(&key, 1), LongestRegistrationValue);
    scanProfileFile(path, scanner, chunkSize);
    return scanner.value(0);
}

} // namespace

void profileReader(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string section(takeLine(input));
    const std::string key(takeLine(input));
    const MemoryFile file(input);
    // The profile call takes C strings: a name holding a NUL ends there, so the scanner is given the same.
    const std::string_view sectionAsCalled(section.c_str());
    const std::string_view keyAsCalled(key.c_str());

    const auto whole = scanFile(file.path(), sectionAsCalled, keyAsCalled, ProfileReadChunkSize);
    // Reading one byte at a time must give the same result as the usual chunk size, so no value
    // may depend on where a read boundary falls.
    require(scanFile(file.path(), sectionAsCalled, keyAsCalled, 1) == whole, "result depends on the read size");
    require(!whole || whole->size() <= LongestRegistrationValue, "value longer than its cut");

    char buffer[RegistrationValueBufferSize];
    const unsigned long count =
        GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer, sizeof buffer, file.path());
    // count must leave room for the terminator at buffer[count]. The value is then compared with
    // the scanner's, where an absent key counts as the empty default.
    require(count < sizeof buffer && buffer[count] == '\0', "value not cut and terminated within the buffer");
    require(std::string_view(buffer, count) == whole.value_or(""), "the profile call and the scanner differ");
    const std::u16string value = decodeRegistrationValue(std::string_view(buffer, count));
    // Each decoded UTF-16 unit must come from at least one byte.
    require(value.size() <= count, "decoding made the value longer than its bytes");
    require(value.find(u'\0') == std::u16string::npos, "NUL in a decoded value");
}

void bodyEncoder(const std::uint8_t* data, std::size_t size)
{
    // Byte pairs form little-endian code units, and an odd last byte is dropped; e.g. size 5 gives
    // two units from bytes 0 to 3.
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    const std::string encoded = formUrlEncode(text);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        require(isFormByte(encoded[i]), "byte outside the form alphabet");
        // A '%' needs two uppercase hex digits after it; the i + 2 < size test keeps the
        // look-ahead in range.
        if (encoded[i] == '%')
            require(i + 2 < encoded.size() && isUpperHex(encoded[i + 1]) && isUpperHex(encoded[i + 2]),
                    "'%' without two hex digits");
    }
    std::size_t codePoints = 0;
    forEachCodePoint(text, [&codePoints](char32_t) { ++codePoints; });
    // Each code point forEachCodePoint reports must yield at least one encoded byte, so the
    // encoding is never shorter than their count.
    require(encoded.size() >= codePoints, "a character was lost");
}

void replyDecoder(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view label = takeLine(input);
    // The first line becomes the charset parameter of a text/plain type, so decodeReply picks its
    // decoder from an arbitrary label.
    const std::string contentType = "text/plain; charset=" + std::string(label);
    const std::u16string text = decodeReply(input, contentType);
    require(text.find(u'\0') == std::u16string::npos, "NUL in the reply text");
    require(isValidUtf16(text), "reply text is not valid UTF-16");
    // Empty input must decode to empty text, and non-empty input to non-empty text.
    require(input.empty() == text.empty(), "bytes lost or invented");
}

} // namespace fuzz_entries
