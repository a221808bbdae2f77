#include "win32/TextInPieces.h"

#include "registration/Utf16.h"
#include "win32/WideText.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool startsWord(const wchar_t* text, int at) { return at > 0 && isBlank(text[at - 1]) && !isBlank(text[at]); }

// Lines wrap after blanks, as the classic edit control wraps them; a word longer than a line the control breaks
// where the line is full. Wine's own procedure finds breaks by analysing the whole text again after every
// change, which makes each piece cost as much as all the text before it.
int CALLBACK breakAfterBlanks(LPWSTR text, int at, int length, int action)
{
    switch (action) {
    case WB_LEFT:
        at = std::max(at - 1, 0);
        while (at > 0 && !startsWord(text, at))
            --at;
        return at;
    case WB_RIGHT:
        while (at < length && !isBlank(text[at]))
            ++at;
        while (at < length && isBlank(text[at]))
            ++at;
        return at;
    case WB_ISDELIMITER:
        return at < length && isBlank(text[at]);
    default:
        return 0;
    }
}

void prepare(HWND box)
{
    SendMessageW(box, EM_SETLIMITTEXT, 0, 0); // appending obeys the box's limit, which is 30,000 by default
    SendMessageW(box, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(&breakAfterBlanks));
}

void scrollToEnd(HWND box)
{
    const LPARAM end = GetWindowTextLengthW(box);
    SendMessageW(box, EM_SETSEL, WPARAM(end), end);
    SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

// A piece never ends between the two halves of a surrogate pair or of a CR LF.
std::size_t pieceEnd(const std::u16string& text, std::size_t start, std::size_t length)
{
    std::size_t end = std::min(text.size(), start + length);
    if (end < text.size() && isHighSurrogate(text[end - 1]))
        --end;
    else if (end < text.size() && text[end - 1] == u'\r' && text[end] == u'\n')
        ++end;
    return end;
}

} // namespace

TextInPieces::TextInPieces(HWND window, HWND& box, UINT turnMessage, UINT_PTR timer)
    : window_(window), box_(box), turnMessage_(turnMessage), timer_(timer)
{
    prepare(box_);
}

bool TextInPieces::holdsItsText() const { return windowText(box_) == shown_; }

void TextInPieces::show(std::u16string text)
{
    const std::u16string inBox = windowText(box_);
    const bool goesOn = loading_ && inBox == shown_ && text.starts_with(text_);
    if (!goesOn)
        stopLoading();
    text_ = std::move(text);
    if (loading_)
        return;
    const std::size_t newPart = text_.starts_with(inBox) ? text_.size() - inBox.size() : text_.size();
    if (newPart <= DirectLength)
        return putStraightIn(inBox);
    loading_ = true;
    scheduleTurn();
}

void TextInPieces::putStraightIn(const std::u16string& inBox)
{
    if (text_.starts_with(inBox)) {
        const std::u16string rest = text_.substr(inBox.size());
        SendMessageW(box_, EM_SETSEL, WPARAM(inBox.size()), LPARAM(inBox.size()));
        SendMessageW(box_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(rest.c_str()));
    } else {
        setWindowText(box_, text_);
    }
    scrollToEnd(box_);
    shown_ = text_;
}

void TextInPieces::startTwin()
{
    RECT place{};
    GetWindowRect(box_, &place);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
    const auto style = DWORD(GetWindowLongPtrW(box_, GWL_STYLE)) & ~DWORD(WS_VISIBLE);
    const auto exStyle = DWORD(GetWindowLongPtrW(box_, GWL_EXSTYLE));
    twin_ = CreateWindowExW(exStyle, L"EDIT", L"", style, place.left, place.top, place.right - place.left,
                            place.bottom - place.top, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    inTwin_ = 0;
    if (twin_ == nullptr)
        return;
    SendMessageW(twin_, WM_SETFONT, SendMessageW(box_, WM_GETFONT, 0, 0), FALSE);
    prepare(twin_);
}

void TextInPieces::dropTwin()
{
    if (twin_ != nullptr)
        DestroyWindow(twin_);
    twin_ = nullptr;
    inTwin_ = 0;
}

void TextInPieces::stopLoading()
{
    dropTwin();
    loading_ = false;
}

// The twin is made again at the next turn, like the box by then.
void TextInPieces::boxChanged()
{
    if (!loading_)
        return;
    dropTwin();
    scheduleTurn();
}

void TextInPieces::onTurn()
{
    KillTimer(window_, timer_);
    if (!loading_)
        return;
    if (!holdsItsText())
        return stopLoading(); // another program's text stands
    putInForATurn();
}

void TextInPieces::putInForATurn()
{
    if (twin_ == nullptr)
        startTwin();
    if (twin_ == nullptr) {
        loading_ = false;
        return putStraightIn(windowText(box_)); // all at once, then
    }
    const Clock::time_point end = Clock::now() + TurnLimit;
    do
        putInPiece();
    while (inTwin_ < text_.size() && Clock::now() + PieceTime < end);
    if (inTwin_ < text_.size())
        scheduleTurn();
    else
        swapInTwin();
}

void TextInPieces::putInPiece()
{
    const auto length = std::size_t(std::clamp(charactersPerMs_ * double(PieceTime.count()), 256.0, 65536.0));
    const std::size_t end = pieceEnd(text_, inTwin_, length);
    const std::u16string piece = text_.substr(inTwin_, end - inTwin_);
    const Clock::time_point start = Clock::now();
    SendMessageW(twin_, EM_SETSEL, WPARAM(inTwin_), LPARAM(inTwin_));
    SendMessageW(twin_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
    const double ms = std::max(std::chrono::duration<double, std::milli>(Clock::now() - start).count(), 0.1);
    charactersPerMs_ = (charactersPerMs_ + double(piece.size()) / ms) / 2;
    inTwin_ = end;
}

// The twin takes the box's place in one go, between two messages, so the text is never seen half in.
void TextInPieces::swapInTwin()
{
    scrollToEnd(twin_);
    const int id = GetDlgCtrlID(box_);
    const bool focused = GetFocus() == box_;
    SetWindowLongPtrW(box_, GWLP_ID, 0);
    SetWindowLongPtrW(twin_, GWLP_ID, id);
    SetWindowPos(twin_, box_, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (focused)
        SetFocus(twin_);
    DestroyWindow(box_);
    box_ = twin_;
    twin_ = nullptr;
    inTwin_ = 0;
    loading_ = false;
    shown_ = text_;
}

// The next turn comes at once when nothing else waits: before input and painting are handled a posted message
// would come first, so then it comes as a timer's, after them.
void TextInPieces::scheduleTurn()
{
    if (HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) == 0)
        PostMessageW(window_, turnMessage_, 0, 0);
    else
        SetTimer(window_, timer_, USER_TIMER_MINIMUM, nullptr);
}
