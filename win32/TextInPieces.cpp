#include "win32/TextInPieces.h"

#include "registration/Text.h"
#include "win32/WideText.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// A piece never ends between the two halves of a surrogate pair or of a CR LF.
std::size_t pieceEnd(const std::wstring& text, std::size_t start)
{
    std::size_t end = std::min(text.size(), start + TextInPieces::PieceLength);
    if (end < text.size() && isHighSurrogate(char16_t(text[end - 1])))
        --end;
    else if (end < text.size() && text[end - 1] == L'\r' && text[end] == L'\n')
        ++end;
    return end;
}

} // namespace

TextInPieces::TextInPieces(HWND window, HWND box, UINT_PTR timer) : window_(window), box_(box), timer_(timer)
{
    SendMessageW(box_, EM_SETLIMITTEXT, 0, 0); // appending obeys the box's limit, which is 30,000 by default
}

void TextInPieces::show(std::wstring text)
{
    const std::wstring inBox = toWide(windowText(box_));
    text_ = std::move(text);
    if (text_.starts_with(inBox)) {
        inBox_ = inBox.size();
    } else {
        SetWindowTextW(box_, L"");
        inBox_ = 0;
    }
    putInForATurn();
    if (done())
        KillTimer(window_, timer_);
    else
        SetTimer(window_, timer_, USER_TIMER_MINIMUM, nullptr);
}

void TextInPieces::onTimer()
{
    if (holdsItsText())
        putInForATurn();
    if (done() || !holdsItsText())
        KillTimer(window_, timer_);
}

bool TextInPieces::holdsItsText() const
{
    return std::wstring_view(text_).substr(0, inBox_) == toWide(windowText(box_));
}

void TextInPieces::putInForATurn()
{
    const Clock::time_point end = Clock::now() + TurnLimit;
    do
        putInPiece();
    while (!done() && Clock::now() < end);
    SendMessageW(box_, EM_SCROLLCARET, 0, 0);
}

void TextInPieces::putInPiece()
{
    if (done())
        return;
    const std::size_t end = pieceEnd(text_, inBox_);
    const std::wstring piece = text_.substr(inBox_, end - inBox_);
    SendMessageW(box_, EM_SETSEL, WPARAM(inBox_), LPARAM(inBox_));
    SendMessageW(box_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
    inBox_ = end;
}
