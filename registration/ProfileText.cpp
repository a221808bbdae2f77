#include "registration/ProfileText.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::string_view withoutEnclosingQuotes(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Follows the file line by line; done() once the key is found or the wanted section has ended.
class Lookup {
public:
    Lookup(std::string_view section, std::string_view key) : section_(section), key_(key) {}

    void line(std::string_view text)
    {
        // A value is a C string to the callers of the profile read, so a NUL byte ends the line's text.
        text = trimBlanks(text.substr(0, text.find('\0')));
        if (text.empty() || text.front() == ';')
            return;
        if (text.front() == '[') {
            sectionHeader(text.substr(1));
            return;
        }
        if (inSection_)
            entry(text);
    }

    bool done() const { return done_; }
    std::optional<std::string> value() const { return value_; }

private:
    void sectionHeader(std::string_view rest)
    {
        if (inSection_) {
            done_ = true;
            return;
        }
        const auto close = rest.find(']');
        inSection_ = equalsIgnoringCase(trimBlanks(rest.substr(0, close)), section_);
    }

    void entry(std::string_view text)
    {
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || !equalsIgnoringCase(trimBlanks(text.substr(0, equals)), key_))
            return;
        value_ = std::string(withoutEnclosingQuotes(trimBlanks(text.substr(equals + 1))));
        done_ = true;
    }

    std::string_view section_;
    std::string_view key_;
    bool inSection_ = false;
    bool done_ = false;
    std::optional<std::string> value_;
};

// Where the line that runs at `from` ends: the first CR or LF, or npos. A plain loop, several times faster here
// than find_first_of, which looks each byte up in the set of two.
std::size_t lineEnd(std::string_view text, std::size_t from)
{
    const auto found = std::find_if(text.begin() + std::ptrdiff_t(std::min(from, text.size())), text.end(),
                                    [](char c) { return c == '\n' || c == '\r'; });
    return found == text.end() ? std::string_view::npos : std::size_t(found - text.begin());
}

// Feeds every complete line of text to the lookup; returns how many bytes were consumed. The first line end
// is searched from `searchFrom`, so a long line that grows chunk by chunk is not scanned again from its start.
std::size_t feedLines(std::string_view text, Lookup& lookup, std::size_t searchFrom = 0)
{
    std::size_t start = 0;
    while (!lookup.done()) {
        const auto end = lineEnd(text, std::max(start, searchFrom));
        if (end == std::string_view::npos)
            break;
        lookup.line(text.substr(start, end - start));
        start = end + 1;
    }
    return start;
}

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
    ~ReadOnlyFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Only regular files are read: a directory, a pipe or a device under the file's name counts as no file.
    bool isRegular()
    {
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        size_ = std::size_t(info.st_size);
        return true;
    }

    // The size when the file was opened; a file that grows afterwards is still read to its end.
    std::size_t size() const { return size_; }

    // Appends up to `size` bytes; returns false at the end of the file or on an error.
    bool readInto(std::string& buffer, std::size_t size)
    {
        const auto old = buffer.size();
        buffer.resize(old + size);
        ssize_t got;
        do
            got = ::read(fd_, buffer.data() + old, size);
        while (got < 0 && errno == EINTR);
        buffer.resize(old + (got > 0 ? std::size_t(got) : 0));
        return got > 0;
    }

private:
    int fd_;
    std::size_t size_ = 0;
};

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeBom = "\xFF\xFE";

std::string utf16LeToUtf8(std::string_view bytes)
{
    const auto units = qsizetype(bytes.size() / 2);
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(char16_t(uchar(bytes[2 * i]) | (uchar(bytes[2 * i + 1]) << 8)));
    return text.toStdString();
}

std::optional<std::string> lookupUtf16File(ReadOnlyFile& file, std::string pending, std::string_view section,
                                           std::string_view key, std::size_t chunkSize)
{
    while (file.readInto(pending, chunkSize)) {
    }
    return lookupProfileValueInText(utf16LeToUtf8(std::string_view(pending).substr(Utf16LeBom.size())), section,
                                    key);
}

} // namespace

std::optional<std::string> lookupProfileValueInText(std::string_view text, std::string_view section,
                                                    std::string_view key)
{
    Lookup lookup(section, key);
    const auto consumed = feedLines(text, lookup);
    if (!lookup.done())
        lookup.line(text.substr(consumed));
    return lookup.value();
}

std::optional<std::string> lookupProfileValue(const char* path, std::string_view section, std::string_view key,
                                              std::size_t chunkSize)
{
    ReadOnlyFile file(path);
    if (!file.isRegular())
        return std::nullopt;
    // A small file is read in one piece, without setting aside a whole chunk for it.
    chunkSize = std::min(chunkSize, std::max<std::size_t>(file.size() + 1, 4096));

    // The first read must see the byte-order mark whole, however short the reads are.
    std::string pending;
    bool more = true;
    while (more && pending.size() < Utf8Bom.size())
        more = file.readInto(pending, chunkSize);
    if (pending.starts_with(Utf16LeBom))
        return lookupUtf16File(file, std::move(pending), section, key, chunkSize);
    if (pending.starts_with(Utf8Bom))
        pending.erase(0, Utf8Bom.size());

    Lookup lookup(section, key);
    std::size_t searchFrom = 0;
    while (!lookup.done()) {
        pending.erase(0, feedLines(pending, lookup, searchFrom));
        if (!more) {
            if (!lookup.done())
                lookup.line(pending);
            break;
        }
        searchFrom = pending.size();
        more = file.readInto(pending, chunkSize);
    }
    return lookup.value();
}
