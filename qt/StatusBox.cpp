/*
 * Shows the status text in a read-only plain text edit, as converted by shownText. When the new
 * shown text extends the old one, only the added tail is inserted; otherwise the box is cleared
 * and refilled. It then scrolls to the bottom.
 */
#include "qt/StatusBox.h"

#include "qt/ShownText.h"

#include <QScrollBar>
#include <QTextCursor>

StatusBox::StatusBox(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void StatusBox::setText(const QString& text)
{
    QString shown = shownText(text);
    if (shown.startsWith(shown_)) {
        addToShown(shown.sliced(shown_.size()));
    } else {
        clear();
        addToShown(shown);
    }
    text_ = text;
    shown_ = std::move(shown);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void StatusBox::addToShown(const QString& more)
{
    if (more.isEmpty())
        return;
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(more);
}
