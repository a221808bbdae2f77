#include "fuzz/FuzzEntries.h"

#include "registration/Module1.h"
#include "registration/ProfileText.h"
#include "registration/RegistrationBody.h"
#include "registration/RegistrationFile.h"
#include "registration/ReplyText.h"

#include <QList>

#include <sys/mman.h>
#include <unistd.h>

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
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

// A file that lives in memory only, named by its /proc path.
class MemoryFile {
public:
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

} // namespace

void profileReader(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string section(takeLine(input));
    const std::string key(takeLine(input));
    const MemoryFile file(input);

    const auto whole = lookupProfileValue(file.path(), section, key);
    require(lookupProfileValue(file.path(), section, key, 1) == whole, "result depends on the read size");
    if (!input.starts_with("\xEF\xBB\xBF") && !input.starts_with("\xFF\xFE"))
        require(lookupProfileValueInText(input, section, key) == whole, "file and text lookups differ");

    char buffer[RegistrationValueBufferSize];
    const unsigned long count =
        GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer, sizeof buffer, file.path());
    require(count < sizeof buffer && buffer[count] == '\0', "value not cut and terminated within the buffer");
    const QString value = decodeRegistrationValue(std::string_view(buffer, count), count == sizeof buffer - 1);
    require(value.size() <= qsizetype(count), "decoding made the value longer than its bytes");
    require(!value.contains(QChar(u'\0')), "NUL in a decoded value");
}

void bodyEncoder(const std::uint8_t* data, std::size_t size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(data[2 * i] | (data[2 * i + 1] << 8)));
    const QByteArray encoded = formUrlEncode(text);
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        require(isFormByte(encoded[i]), "byte outside the form alphabet");
        if (encoded[i] == '%')
            require(i + 2 < encoded.size() && isUpperHex(encoded[i + 1]) && isUpperHex(encoded[i + 2]),
                    "'%' without two hex digits");
    }
    require(encoded.size() >= QStringView(text).toUcs4().size(), "a character was lost");
}

void replyDecoder(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view label = takeLine(input);
    const QByteArray contentType = "text/plain; charset=" + QByteArray(label.data(), qsizetype(label.size()));
    const QByteArray body(input.data(), qsizetype(input.size()));
    const QString text = decodeReply(body, contentType);
    require(!text.contains(QChar(u'\0')), "NUL in the reply text");
    require(text.isValidUtf16(), "reply text is not valid UTF-16");
    require(body.isEmpty() == text.isEmpty(), "bytes lost or invented");
}

} // namespace fuzz_entries
