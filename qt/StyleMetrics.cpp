/*
 * Asks the window's style, rather than fixed numbers, how much room it keeps around a group box's
 * contents, whether a group box's title is drawn whole, and what size a push button needs for a
 * caption. Each function fills the style option that the control itself would paint with, then
 * passes it to the style's subControlRect or sizeFromContents.
 */
#include "qt/StyleMetrics.h"

#include <QGroupBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

namespace {

// The style options a control paints itself with.
struct GroupBoxOption : QGroupBox {
    using QGroupBox::initStyleOption;
};
// Taking a pointer to the protected initStyleOption through a derived struct lets the option be
// filled for any control of the base type.
struct ButtonOption : QPushButton {
    using QPushButton::initStyleOption;
};

QStyleOptionGroupBox optionOf(const QGroupBox* box)
{
    QStyleOptionGroupBox option;
    (box->*&GroupBoxOption::initStyleOption)(&option);
    return option;
}

} // namespace

QMargins styleMargins(const QGroupBox* box)
{
    const QStyleOptionGroupBox option = optionOf(box);
    const QRect contents = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box);
    const QRect whole = option.rect;
    // right() and bottom() are inclusive on both rects, so these differences still count whole
    // pixels.
    return {contents.left() - whole.left(), contents.top() - whole.top(), whole.right() - contents.right(),
            whole.bottom() - contents.bottom()};
}

bool titleFits(const QGroupBox* box)
{
    const QStyleOptionGroupBox option = optionOf(box);
    const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    return option.rect.contains(title) && title.width() >= box->fontMetrics().boundingRect(box->title()).width();
}

QSize buttonSizeFor(const QPushButton* button, const QString& caption)
{
    QStyleOptionButton option;
    (button->*&ButtonOption::initStyleOption)(&option);
    option.text = caption;
    const QSize text(button->fontMetrics().horizontalAdvance(caption), button->fontMetrics().height());
    return button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button);
}
