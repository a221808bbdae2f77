#pragma once

#include <QString>
#include <QStringView>

// What the status box shows of the text it keeps. Qt lays out a block of text (a paragraph) as a whole, at a
// cost that grows faster than its length (far faster with no place to break a line, or with one long cluster
// of combining marks), and every block has a cost of its own; so the shown text is made of blocks of at most
// MaxShownBlockLength characters, with the kept lines ("\r\n", "\r", "\n" and the paragraph separator each end
// one) separated by line separators inside a block. A line longer than a block is broken where the text
// allows a line break near the limit, else between two characters, else anywhere but inside a surrogate
// pair. Every character is shown, those Qt's document takes for frame bounds or objects as U+FFFD; a kept
// text that grows only adds to the end of what is shown.
inline constexpr qsizetype MaxShownBlockLength = 1000;

QString shownText(QStringView kept);
