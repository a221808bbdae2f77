#include "registration/ProfileScanner.h"

#include "registration/Ascii.h"
#include "registration/Utf16.h"
#include "registration/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Of a name asked for, only spaces around it are ignored, as the platform's reader does; a tab is part of it.
std::string_view trimSpaces(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// The first CR or LF (or NUL, when `nulToo`) from p on, or end. Eight bytes at a time, as most of a large file
// is lines that are passed over.
const char* findLineEnd(const char* p, const char* end, bool nulToo)
{
    constexpr std::uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
    const auto holds = [](std::uint64_t word, unsigned char byte) {
        const std::uint64_t x = word ^ (Ones * byte);
        return ((x - Ones) & ~x & Highs) != 0;
    };
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (holds(word, '\n') || holds(word, '\r') || (nulToo && holds(word, 0)))
            break;
    }
    while (p != end && !isLineEnd(*p) && !(nulToo && *p == '\0'))
        ++p;
    return p;
}

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeBom = "\xFF\xFE";
constexpr char32_t ReplacementCharacter = 0xFFFD;

} // namespace

ProfileScanner::ProfileScanner(std::string_view section, std::span<const std::string_view> keys,
                               std::size_t longestValue)
    : section_(trimSpaces(section)), longestName_(section_.size()), longestValue_(longestValue), values_(keys.size())
{
    for (const std::string_view key : keys) {
        keys_.emplace_back(trimSpaces(key));
        longestName_ = std::max(longestName_, keys_.back().size());
    }
    done_ = keys_.empty();
}

void ProfileScanner::feed(std::string_view bytes)
{
    if (encoding_ == Encoding::Unknown) {
        const std::size_t taken = std::min(Utf8Bom.size() - start_.size(), bytes.size());
        start_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (start_.size() < Utf8Bom.size())
            return;
        takeEncoding();
    }
    feedDecoded(bytes);
}

void ProfileScanner::finish()
{
    if (encoding_ == Encoding::Unknown)
        takeEncoding();
    if (highSurrogate_ != 0) {
        std::string replacement;
        appendUtf8(replacement, ReplacementCharacter);
        feedBytes(replacement);
    }
    if (!done_)
        endLineText(nullptr);
}

// The byte-order mark, if there is one, says how the rest is read.
void ProfileScanner::takeEncoding()
{
    std::string_view start = start_;
    encoding_ = start.starts_with(Utf16LeBom) ? Encoding::Utf16Le : Encoding::Bytes;
    if (encoding_ == Encoding::Utf16Le)
        start.remove_prefix(Utf16LeBom.size());
    else if (start.starts_with(Utf8Bom))
        start.remove_prefix(Utf8Bom.size());
    const std::string rest(start);
    start_.clear();
    feedDecoded(rest);
}

void ProfileScanner::feedDecoded(std::string_view bytes)
{
    if (encoding_ == Encoding::Utf16Le)
        feedUtf16(bytes);
    else
        feedBytes(bytes);
}

// UTF-16LE becomes UTF-8 piece by piece; a code unit or a surrogate pair split between pieces is carried over.
// A lone surrogate becomes U+FFFD.
void ProfileScanner::feedUtf16(std::string_view bytes)
{
    std::string utf8;
    utf8.reserve(bytes.size() * 3 / 2 + 4);
    for (const char byte : bytes) {
        if (utf16LowByte_ < 0) {
            utf16LowByte_ = static_cast<unsigned char>(byte);
            continue;
        }
        const auto unit = char16_t(utf16LowByte_ | (static_cast<unsigned char>(byte) << 8));
        utf16LowByte_ = -1;
        if (highSurrogate_ != 0) {
            const char16_t high = std::exchange(highSurrogate_, 0);
            if (isLowSurrogate(unit)) {
                appendUtf8(utf8, fromSurrogates(high, unit));
                continue;
            }
            appendUtf8(utf8, ReplacementCharacter);
        }
        if (isHighSurrogate(unit))
            highSurrogate_ = unit;
        else
            appendUtf8(utf8, isLowSurrogate(unit) ? ReplacementCharacter : char32_t(unit));
    }
    feedBytes(utf8);
}

void ProfileScanner::feedBytes(std::string_view bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end && !done_) {
        switch (state_) {
        case State::LineStart:
            while (p != end && isBlank(*p))
                ++p;
            if (p != end)
                p = lineStart(p);
            break;
        case State::Skip:
            p = skipLine(p, end);
            break;
        case State::Header:
        case State::Key:
            p = readName(p, end);
            break;
        case State::Value:
            p = readValue(p, end);
            break;
        }
    }
}

// The first non-blank of a line says what the line is. Outside the wanted section only headers matter.
const char* ProfileScanner::lineStart(const char* p)
{
    const char c = *p;
    if (isLineEnd(c))
        return p + 1;
    if (c == '[') {
        startName(State::Header);
        return p + 1;
    }
    if (c == '\0' || c == ';' || !inSection_) {
        state_ = State::Skip;
        return p;
    }
    startName(State::Key);
    return p;
}

// Passes over the rest of a line that cannot matter.
const char* ProfileScanner::skipLine(const char* p, const char* end)
{
    p = findLineEnd(p, end, false);
    if (p == end)
        return p;
    state_ = State::LineStart;
    return p + 1;
}

// A line ends at a line break, and its text at a NUL byte; p is that byte (nullptr at the end of the text).
const char* ProfileScanner::endLineText(const char* p)
{
    if (state_ == State::Header)
        endHeader();
    else if (state_ == State::Value)
        endValue();
    state_ = p != nullptr && *p == '\0' ? State::Skip : State::LineStart;
    return p != nullptr ? p + 1 : nullptr;
}

void ProfileScanner::startName(State state)
{
    state_ = state;
    name_.clear();
    blanks_.clear();
    nameTooLong_ = false;
}

// A header's name runs to ']' and a key's to '='; blanks around it are trimmed.
const char* ProfileScanner::readName(const char* p, const char* end)
{
    const char close = state_ == State::Header ? ']' : '=';
    for (; p != end; ++p) {
        const char c = *p;
        if (c == '\0' || isLineEnd(c))
            return endLineText(p);
        if (c == close) {
            state_ == State::Header ? endHeader() : endKey();
            return p + 1;
        }
        addToName(c);
    }
    return p;
}

// Blanks inside a name are kept, those after it are not; a name longer than every wanted one is no match.
void ProfileScanner::addToName(char c)
{
    if (nameTooLong_)
        return;
    if (isBlank(c)) {
        if (!name_.empty() && name_.size() + blanks_.size() <= longestName_)
            blanks_ += c;
        return;
    }
    nameTooLong_ = name_.size() + blanks_.size() + 1 > longestName_;
    if (!nameTooLong_) {
        name_ += blanks_;
        name_ += c;
    }
    blanks_.clear();
}

void ProfileScanner::endHeader()
{
    state_ = State::Skip;
    if (inSection_)
        done_ = true; // only the first section of the name counts
    else
        inSection_ = !nameTooLong_ && equalsIgnoringCase(name_, section_);
}

void ProfileScanner::endKey()
{
    state_ = State::Skip;
    if (nameTooLong_)
        return;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (!equalsIgnoringCase(keys_[i], name_))
            continue;
        if (values_[i])
            return; // the first of duplicate keys counts
        key_ = i;
        value_.clear();
        valueLength_ = valueEnd_ = 0;
        state_ = State::Value;
        return;
    }
}

// Keeps the value's first bytes, enough for its cut, and notes where its last non-blank ends.
const char* ProfileScanner::readValue(const char* p, const char* end)
{
    for (; p != end; ++p) {
        const char c = *p;
        if (c == '\0' || isLineEnd(c))
            return endLineText(p);
        if (valueLength_ == 0 && isBlank(c))
            continue;
        if (value_.size() > longestValue_)
            return passValue(p, end);
        ++valueLength_;
        value_ += c;
        if (!isBlank(c)) {
            valueEnd_ = valueLength_;
            lastNonBlank_ = c;
        }
    }
    return p;
}

// Past the bytes that are kept, only where the value's last non-blank is matters.
const char* ProfileScanner::passValue(const char* p, const char* end)
{
    const char* const stop = findLineEnd(p, end, true);
    for (const char* q = stop; q != p; --q)
        if (!isBlank(q[-1])) {
            valueEnd_ = valueLength_ + std::size_t(q - p);
            lastNonBlank_ = q[-1];
            break;
        }
    valueLength_ += std::size_t(stop - p);
    return stop;
}

// Trims the value's blanks, takes off one pair of enclosing quotes and cuts it.
void ProfileScanner::endValue()
{
    std::size_t from = 0;
    std::size_t length = valueEnd_;
    const char first = value_.empty() ? '\0' : value_.front();
    if (length >= 2 && (first == '"' || first == '\'') && lastNonBlank_ == first) {
        from = 1;
        length -= 2;
    }
    values_[key_] = value_.substr(from, std::min(length, longestValue_));
    done_ = ++found_ == keys_.size();
}
