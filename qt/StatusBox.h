#pragma once

#include <QPlainTextEdit>

// The read-only status box. The program reads and writes its text with "\r\n" between lines, as the send
// procedure builds it, and gets back exactly what it wrote; the person sees one line per line (a very long
// one broken into several, see ShownText.h), scrolled to the newest. Lines added at the end are only added to
// what is shown, so an assistive technology is told of the new lines alone.
class StatusBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit StatusBox(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);

private:
    void addToShown(const QString& more);

    QString text_;
    QString shown_;
};
