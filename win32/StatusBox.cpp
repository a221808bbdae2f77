#include "win32/StatusBox.h"

#include "registration/StatusPieces.h"
#include "win32/ShownText.h"
#include "win32/StatusEdit.h"
#include "win32/WideText.h"

StatusBox::StatusBox(HWND window, int id) : watch_(createStatusEdit(window, id)), turns_(window, [this] { onTurn(); })
{
}

bool StatusBox::holds(std::u16string_view inBox) const
{
    if (!loading_)
        return inBox == shown_;
    return undrawn_.left() ? inBox == std::u16string_view(shown_).substr(0, inBox_) : inBox == before_;
}

std::u16string StatusBox::text() const
{
    const EditWatch::OwnWork own(watch_);
    std::u16string inBox = windowText(box());
    return holds(inBox) ? kept_ : inBox;
}

void StatusBox::setText(std::u16string_view text)
{
    const EditWatch::OwnWork own(watch_);
    std::u16string shown = shownText(text);
    std::u16string inBox = windowText(box());
    const bool goesOn = loading_ && holds(inBox) && shown.starts_with(shown_);
    kept_ = text;
    shown_ = std::move(shown);
    if (goesOn)
        return;
    loading_ = false;
    const std::size_t newPart = shown_.starts_with(inBox) ? shown_.size() - inBox.size() : shown_.size();
    if (!pieces::goInPieces(newPart))
        return putStraightIn(inBox);
    startPieces(inBox);
}

void StatusBox::putStraightIn(const std::u16string& inBox)
{
    if (shown_.starts_with(inBox))
        replaceFrom(box(), inBox.size(), shown_.substr(inBox.size()));
    else
        setWindowText(box(), shown_);
    scrollToEnd(box());
    if (undrawn_.left())
        undrawn_.drawAgain(box());
}

// The pieces go on from what the box holds when the new text goes on from it; otherwise into an emptied box.
void StatusBox::startPieces(const std::u16string& inBox)
{
    if (!undrawn_.left()) {
        undrawn_.leave(box());
        before_ = inBox;
    }
    if (shown_.starts_with(inBox)) {
        inBox_ = inBox.size();
    } else {
        setWindowText(box(), u"");
        inBox_ = 0;
    }
    loading_ = true;
    watch_.forget();
    turns_.schedule();
}

void StatusBox::stopPieces()
{
    loading_ = false;
    if (undrawn_.left())
        undrawn_.drawAgain(box());
}

void StatusBox::beforeLayout()
{
    const EditWatch::OwnWork own(watch_);
    if (!loading_ || !undrawn_.left())
        return;
    if (before_.size() <= inBox_ && shown_.starts_with(before_))
        replaceFrom(box(), before_.size(), u"");
    else
        setWindowText(box(), before_);
    scrollToEnd(box());
    undrawn_.drawAgain(box());
    turns_.schedule();
}

void StatusBox::onTurn()
{
    const EditWatch::OwnWork own(watch_);
    turns_.begin();
    if (!loading_)
        return;
    if (watch_.touchedSinceAsked() && !holds(windowText(box())))
        return stopPieces(); // another program's text stands
    if (undrawn_.left()) {
        if (turns_.fillForATurn(box(), shown_, inBox_))
            finishPieces();
        return;
    }
    // After a new layout the text goes in anew once the box has been drawn with its old text.
    if (HIWORD(GetQueueStatus(QS_PAINT)) != 0)
        return turns_.schedule();
    startPieces(before_);
}

// The whole text is shown in one go, between two messages, so it is never seen half in.
void StatusBox::finishPieces()
{
    scrollToEnd(box());
    loading_ = false;
    undrawn_.drawAgain(box());
    before_ = std::u16string();
}
