#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Looks keys of one section up in profile (INI) text fed to it in pieces of any size, in one pass, by the rules
// of the profile-string call (GetPrivateProfileStringA, Module1.h), the program's profile dialect:
// - a section header is a line whose first non-blank is '['; its name ends at the first ']' (or the line's end),
//   blanks inside the brackets are trimmed, names match without regard to case; only the first section of a
//   name is searched;
// - lines whose first non-blank is ';' are comments;
// - a key is the text before the first '=' of a line, blanks (space, tab, vertical tab) trimmed, matched
//   without regard to case, the first of duplicates wins; its value is the rest of the line with blanks
//   trimmed at both ends and one pair of enclosing quotes ("..." or '...') removed;
// - spaces around the section and key names asked for are ignored;
// - CR LF, LF and a lone CR end a line, and a NUL byte ends the text of its line;
// - a UTF-8 byte-order mark is skipped; text with a UTF-16LE byte-order mark is read as Unicode and its
//   values are given as UTF-8.
// Lines are followed, not held: memory is bounded by the names asked for and the longest value kept, whatever
// the text. Every value found is kept cut to `longestValue` bytes.
class ProfileScanner {
public:
    ProfileScanner(std::string_view section, std::span<const std::string_view> keys, std::size_t longestValue);

    void feed(std::string_view bytes);
    // Ends the text: a last line without a line break counts.
    void finish();
    // True once every value is known: all keys were found or the section has ended. The rest may go unread.
    bool done() const { return done_; }
    // The value of keys[i], or nothing when there is no such key in the section.
    const std::optional<std::string>& value(std::size_t i) const { return values_[i]; }

private:
    enum class Encoding { Unknown, Bytes, Utf16Le };
    enum class State { LineStart, Skip, Header, Key, Value };

    void takeEncoding();
    void feedDecoded(std::string_view bytes);
    void feedUtf16(std::string_view bytes);
    void feedBytes(std::string_view bytes);
    const char* lineStart(const char* p);
    const char* skipLine(const char* p, const char* end);
    const char* readName(const char* p, const char* end);
    const char* readValue(const char* p, const char* end);
    const char* passValue(const char* p, const char* end);
    const char* endLineText(const char* p);
    void startName(State state);
    void addToName(char c);
    void endHeader();
    void endKey();
    void endValue();

    std::string section_;
    std::vector<std::string> keys_;
    std::size_t longestName_ = 0;
    std::size_t longestValue_;
    std::vector<std::optional<std::string>> values_;
    std::size_t found_ = 0;
    bool done_ = false;

    Encoding encoding_ = Encoding::Unknown;
    std::string start_;     // the first bytes, until the byte-order mark is known
    int utf16LowByte_ = -1; // the first byte of a UTF-16 code unit split between pieces
    char16_t highSurrogate_ = 0;

    bool inSection_ = false;
    State state_ = State::LineStart;
    // The name of the header or key being read: at most longestName_ bytes are kept, blanks within it too.
    std::string name_;
    std::string blanks_;
    bool nameTooLong_ = false;
    // The value being read: its first bytes, its length so far and where its last non-blank ends.
    std::size_t key_ = 0;
    std::string value_;
    std::size_t valueLength_ = 0;
    std::size_t valueEnd_ = 0;
    char lastNonBlank_ = 0;
};
