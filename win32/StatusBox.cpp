#include "win32/StatusBox.h"

#include "registration/Utf16.h"
#include "win32/ShownText.h"
#include "win32/WideText.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT_PTR SubclassId = 1;

constexpr DWORD BoxStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;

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

HWND createBox(HWND window, int id)
{
    const HWND box = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", BoxStyle, 0, 0, 0, 0, window,
                                     reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
    if (box == nullptr)
        throw std::runtime_error("the status box could not be created");
    SendMessageW(box, EM_SETLIMITTEXT, 0, 0); // appending obeys the box's limit, which is 30,000 by default
    SendMessageW(box, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(&breakAfterBlanks));
    return box;
}

void scrollToEnd(HWND box)
{
    const LPARAM end = GetWindowTextLengthW(box);
    SendMessageW(box, EM_SETSEL, WPARAM(end), end);
    SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

void replaceFrom(HWND box, std::size_t at, const std::u16string& text)
{
    SendMessageW(box, EM_SETSEL, WPARAM(at), -1);
    SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

// Messages that read from the box or draw it, and cannot change its text.
bool onlyReads(UINT message)
{
    switch (message) {
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_GETFONT:
    case WM_GETOBJECT:
    case WM_GETDLGCODE:
    case WM_NCHITTEST:
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_PAINT:
    case WM_NCPAINT:
    case WM_ERASEBKGND:
    case EM_GETSEL:
    case EM_GETLINE:
    case EM_GETLINECOUNT:
    case EM_LINELENGTH:
    case EM_LINEINDEX:
    case EM_LINEFROMCHAR:
    case EM_GETFIRSTVISIBLELINE:
    case EM_POSFROMCHAR:
    case EM_CHARFROMPOS:
        return true;
    default:
        return false;
    }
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

// While this object works on the box, the messages the box gets come from it.
class StatusBox::AtWork {
public:
    explicit AtWork(const StatusBox& box) : box_(box), was_(box.atWork_) { box_.atWork_ = true; }
    ~AtWork() { box_.atWork_ = was_; }
    AtWork(const AtWork&) = delete;
    AtWork& operator=(const AtWork&) = delete;

private:
    const StatusBox& box_;
    bool was_;
};

StatusBox::StatusBox(HWND window, int id) : window_(window), box_(createBox(window, id))
{
    SetWindowSubclass(box_, &subclassProcedure, SubclassId, reinterpret_cast<DWORD_PTR>(this));
}

StatusBox::~StatusBox()
{
    KillTimer(window_, timerId());
    if (box_ != nullptr)
        RemoveWindowSubclass(box_, &subclassProcedure, SubclassId);
}

// A message the box gets from anything but this object, other than one that only reads or draws it, may have
// changed its text (another program's, or the user's), so the next turn compares the text; otherwise a turn
// goes on without copying it, which for a long text costs as much as a piece.
LRESULT CALLBACK StatusBox::subclassProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                              DWORD_PTR self) noexcept
{
    auto* status = reinterpret_cast<StatusBox*>(self);
    if (!status->atWork_ && !onlyReads(message))
        status->touched_ = true;
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(box, &subclassProcedure, SubclassId);
        status->box_ = nullptr;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

bool StatusBox::holds(std::u16string_view inBox) const
{
    if (!loading_)
        return inBox == shown_;
    return undrawn_ ? inBox == std::u16string_view(shown_).substr(0, inBox_) : inBox == before_;
}

std::u16string StatusBox::text() const
{
    const AtWork atWork(*this);
    std::u16string inBox = windowText(box_);
    return holds(inBox) ? kept_ : inBox;
}

void StatusBox::setText(std::u16string_view text)
{
    const AtWork atWork(*this);
    std::u16string shown = shownText(text);
    std::u16string inBox = windowText(box_);
    const bool goesOn = loading_ && holds(inBox) && shown.starts_with(shown_);
    kept_ = text;
    shown_ = std::move(shown);
    if (goesOn)
        return;
    loading_ = false;
    const std::size_t newPart = shown_.starts_with(inBox) ? shown_.size() - inBox.size() : shown_.size();
    if (newPart <= DirectLength)
        return putStraightIn(inBox);
    startPieces(inBox);
}

void StatusBox::putStraightIn(const std::u16string& inBox)
{
    if (shown_.starts_with(inBox))
        replaceFrom(box_, inBox.size(), shown_.substr(inBox.size()));
    else
        setWindowText(box_, shown_);
    scrollToEnd(box_);
    if (undrawn_)
        drawAgain();
}

// The pieces go on from what the box holds when the new text goes on from it; otherwise into an emptied box.
void StatusBox::startPieces(const std::u16string& inBox)
{
    if (!undrawn_) {
        leaveOutOfDrawing();
        before_ = inBox;
    }
    if (shown_.starts_with(inBox)) {
        inBox_ = inBox.size();
    } else {
        setWindowText(box_, u"");
        inBox_ = 0;
    }
    loading_ = true;
    touched_ = false;
    scheduleTurn();
}

void StatusBox::stopPieces()
{
    loading_ = false;
    if (undrawn_)
        drawAgain();
}

void StatusBox::beforeLayout()
{
    const AtWork atWork(*this);
    if (!loading_ || !undrawn_)
        return;
    if (before_.size() <= inBox_ && shown_.starts_with(before_))
        replaceFrom(box_, before_.size(), u"");
    else
        setWindowText(box_, before_);
    scrollToEnd(box_);
    drawAgain();
    scheduleTurn();
}

void StatusBox::onTurn()
{
    const AtWork atWork(*this);
    turnScheduled_ = false;
    KillTimer(window_, timerId());
    if (!loading_)
        return;
    if (touched_) {
        touched_ = false;
        if (!holds(windowText(box_)))
            return stopPieces(); // another program's text stands
    }
    if (undrawn_)
        return putInForATurn();
    // After a new layout the text goes in anew once the box has been drawn with its old text.
    if (HIWORD(GetQueueStatus(QS_PAINT)) != 0)
        return scheduleTurn();
    startPieces(before_);
}

void CALLBACK StatusBox::onTimer(HWND, UINT, UINT_PTR self, DWORD) noexcept
{
    reinterpret_cast<StatusBox*>(self)->onTurn();
}

void StatusBox::putInForATurn()
{
    const Clock::time_point end = Clock::now() + TurnLimit;
    do
        putInPiece();
    while (inBox_ < shown_.size() && Clock::now() + PieceTime < end);
    if (inBox_ < shown_.size())
        scheduleTurn();
    else
        finishPieces();
}

void StatusBox::putInPiece()
{
    const auto length = std::size_t(std::clamp(charactersPerMs_ * double(PieceTime.count()), 256.0, 65536.0));
    const std::size_t end = pieceEnd(shown_, inBox_, length);
    const std::u16string piece = shown_.substr(inBox_, end - inBox_);
    const Clock::time_point start = Clock::now();
    SendMessageW(box_, EM_SETSEL, WPARAM(inBox_), LPARAM(inBox_));
    SendMessageW(box_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
    const double ms = std::max(std::chrono::duration<double, std::milli>(Clock::now() - start).count(), 0.1);
    charactersPerMs_ = (charactersPerMs_ + double(piece.size()) / ms) / 2;
    inBox_ = end;
}

// The whole text is shown in one go, between two messages, so it is never seen half in.
void StatusBox::finishPieces()
{
    scrollToEnd(box_);
    loading_ = false;
    drawAgain();
    before_ = std::u16string();
}

// The next turn comes at once when nothing else waits: before input and painting are handled a posted message
// would come first, so then it comes as a timer's, after them.
void StatusBox::scheduleTurn()
{
    if (turnScheduled_)
        return;
    turnScheduled_ = true;
    if (HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) == 0)
        PostMessageW(window_, TurnMessage, 0, 0);
    else
        SetTimer(window_, timerId(), USER_TIMER_MINIMUM, &onTimer);
}

// The timer's procedure is given the timer's id, which is this object's address.
UINT_PTR StatusBox::timerId() const { return reinterpret_cast<UINT_PTR>(this); }

// Without WS_VISIBLE Windows neither draws the box nor, as it does for a shown one, redraws and scrolls it for
// each piece, and what it showed stays on the screen. This is what WM_SETREDRAW does to a window, but the edit
// control of common controls 6 under Wine takes that message for itself and stays visible, so that each piece
// then costs about twice as much.
void StatusBox::leaveOutOfDrawing()
{
    SetWindowLongPtrW(box_, GWL_STYLE, GetWindowLongPtrW(box_, GWL_STYLE) & ~LONG_PTR(WS_VISIBLE));
    undrawn_ = true;
}

void StatusBox::drawAgain()
{
    SetWindowLongPtrW(box_, GWL_STYLE, GetWindowLongPtrW(box_, GWL_STYLE) | WS_VISIBLE);
    RedrawWindow(box_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    undrawn_ = false;
}
