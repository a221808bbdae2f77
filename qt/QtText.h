#pragma once

#include <QString>

#include <string>
#include <string_view>

// The core's UTF-16 text and Qt's, converted where the two meet.
inline QString toQString(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

inline std::u16string toU16String(const QString& text) { return text.toStdU16String(); }
