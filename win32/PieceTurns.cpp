#include "win32/PieceTurns.h"

#include "win32/StatusEdit.h"

#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

PieceTurns::PieceTurns(HWND window, std::function<void()> turn) : window_(window), turn_(std::move(turn)) {}

PieceTurns::~PieceTurns() { KillTimer(window_, timerId()); }

// The next turn comes at once when nothing else waits: before input and painting are handled a posted message
// would come first, so then it comes as a timer's, after them.
void PieceTurns::schedule()
{
    if (scheduled_)
        return;
    scheduled_ = true;
    if (HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) == 0)
        PostMessageW(window_, TurnMessage, 0, 0);
    else
        SetTimer(window_, timerId(), USER_TIMER_MINIMUM, &onTimer);
}

void PieceTurns::begin()
{
    scheduled_ = false;
    KillTimer(window_, timerId());
}

bool PieceTurns::fillForATurn(HWND box, const std::u16string& text, std::size_t& inBox)
{
    const Clock::time_point end = Clock::now() + TurnLimit;
    do
        putInPiece(box, text, inBox);
    while (inBox < text.size() && Clock::now() + pieces::Pace::PieceTime < end);
    if (inBox == text.size())
        return true;
    schedule();
    return false;
}

void PieceTurns::putInPiece(HWND box, const std::u16string& text, std::size_t& inBox)
{
    const std::size_t end = pieces::pieceEnd(text, inBox, pace_.nextLength());
    const std::u16string piece = text.substr(inBox, end - inBox);
    const Clock::time_point start = Clock::now();
    insertAt(box, inBox, piece);
    pace_.measured(piece.size(), std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    inBox = end;
}

void CALLBACK PieceTurns::onTimer(HWND, UINT, UINT_PTR self, DWORD) noexcept
{
    reinterpret_cast<PieceTurns*>(self)->turn_();
}

// The timer's procedure is given the timer's id, which is this object's address.
UINT_PTR PieceTurns::timerId() const { return reinterpret_cast<UINT_PTR>(this); }
