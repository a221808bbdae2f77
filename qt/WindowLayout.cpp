#include "qt/WindowLayout.h"

#include "registration/ControlTable.h"

#include <QtMath>

#include <algorithm>
#include <initializer_list>

namespace {

constexpr double TwipsPerPixel = 15.0;

QRect pixels(controls::Twips t, double scale)
{
    const auto px = [scale](int twips) { return qRound(twips * scale / TwipsPerPixel); };
    return {px(t.left), px(t.top), px(t.width), px(t.height)};
}

// How much a group box of `size` must grow on each side so that `contents` (relative to it) lies inside the
// room its style keeps, `margins`.
QMargins shortfall(QSize size, QRect contents, QMargins margins)
{
    return {std::max(0, margins.left() - contents.left()), std::max(0, margins.top() - contents.top()),
            std::max(0, margins.right() - (size.width() - contents.left() - contents.width())),
            std::max(0, margins.bottom() - (size.height() - contents.top() - contents.height()))};
}

// Grows `frame` by `grow` and moves what it holds along with its top left corner.
void growFrame(QRect& frame, QMargins grow, std::initializer_list<QRect*> contents)
{
    frame.adjust(0, 0, grow.left() + grow.right(), grow.top() + grow.bottom());
    for (QRect* r : contents)
        r->translate(grow.left(), grow.top());
}

} // namespace

WindowLayout windowLayout(double scale, QMargins frame1, QMargins frame2)
{
    WindowLayout l;
    l.Frame1 = pixels(controls::Frame1, scale);
    l.Label1 = pixels(controls::Label1, scale);
    l.Label2 = pixels(controls::Label2, scale);
    l.Text1 = pixels(controls::Text1, scale);
    const QMargins grow1 = shortfall(l.Frame1.size(), l.Label1 | l.Label2 | l.Text1, frame1);
    growFrame(l.Frame1, grow1, {&l.Label1, &l.Label2, &l.Text1});
    int down = grow1.top() + grow1.bottom();

    // The status box is the window's, not the group box's: it moves with the group box all the same.
    l.Frame2 = pixels(controls::Frame2, scale).translated(0, down);
    l.txtResponse = pixels(controls::txtResponse, scale).translated(0, down);
    const QMargins grow2 = shortfall(l.Frame2.size(), l.txtResponse.translated(-l.Frame2.topLeft()), frame2);
    growFrame(l.Frame2, grow2, {&l.txtResponse});
    down += grow2.top() + grow2.bottom();

    l.Command1 = pixels(controls::Command1, scale).translated(0, down);
    const QRect client = pixels(controls::ClientArea, scale);
    const int wider = std::max(grow1.left() + grow1.right(), grow2.left() + grow2.right());
    l.client = QSize(client.width() + wider, client.height() + down);
    return l;
}
