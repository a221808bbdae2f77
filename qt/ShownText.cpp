#include "qt/ShownText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// How far back from the end of a block a place to break a long line is looked for.
constexpr qsizetype LookBack = 64;

// The last boundary of `type` inside `tail` before its last character, as a position in `tail`; 0 if none.
qsizetype lastBoundary(QTextBoundaryFinder::BoundaryType type, QStringView tail)
{
    QTextBoundaryFinder boundaries(type, tail);
    boundaries.setPosition(tail.size() - 1);
    const qsizetype found = boundaries.isAtBoundary() ? tail.size() - 1 : boundaries.toPreviousBoundary();
    return std::max<qsizetype>(found, 0);
}

// The length of the first shown line of a line longer than a block.
qsizetype firstPieceLength(QStringView line)
{
    const qsizetype tailStart = MaxShownBlockLength - LookBack;
    const QStringView tail = line.sliced(tailStart, LookBack + 1);
    if (const qsizetype at = lastBoundary(QTextBoundaryFinder::Line, tail))
        return tailStart + at;
    if (const qsizetype at = lastBoundary(QTextBoundaryFinder::Grapheme, tail))
        return tailStart + at;
    return line[MaxShownBlockLength].isLowSurrogate() ? MaxShownBlockLength - 1 : MaxShownBlockLength;
}

class ShownBlocks {
public:
    explicit ShownBlocks(qsizetype capacity) { text_.reserve(capacity); }

    void addLine(QStringView line)
    {
        while (line.size() > MaxShownBlockLength) {
            const qsizetype length = firstPieceLength(line);
            addShownLine(line.first(length));
            line = line.sliced(length);
        }
        addShownLine(line);
    }

    QString take() { return std::move(text_); }

private:
    void addShownLine(QStringView line)
    {
        if (!first_) {
            const bool fits = blockLength_ + 1 + line.size() <= MaxShownBlockLength;
            text_ += fits ? QChar(QChar::LineSeparator) : u'\n';
            blockLength_ = fits ? blockLength_ + 1 : 0;
        }
        first_ = false;
        text_ += line;
        blockLength_ += line.size();
    }

    QString text_;
    qsizetype blockLength_ = 0;
    bool first_ = true;
};

// Ends a kept line: "\r\n" counts as one. A paragraph separator would end a block of its own.
bool endsLine(QChar c) { return c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator; }

} // namespace

QString shownText(QStringView kept)
{
    ShownBlocks shown(kept.size() + kept.size() / MaxShownBlockLength + 1);
    qsizetype start = 0;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (!endsLine(kept[i]))
            continue;
        shown.addLine(kept.sliced(start, i - start));
        if (kept[i] == u'\r' && i + 1 < kept.size() && kept[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    shown.addLine(kept.sliced(start));
    // Qt's text document takes these for the bounds of a frame (each a block break) and for an embedded object.
    QString text = shown.take();
    for (const char16_t special : {u'\uFDD0', u'\uFDD1', u'\uFFFC'})
        text.replace(QChar(special), QChar::ReplacementCharacter);
    return text;
}
