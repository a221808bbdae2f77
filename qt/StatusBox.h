#pragma once

#include <QPlainTextEdit>

// The read-only status box. The program reads and writes its text with "\r\n" between lines, as the send
// procedure builds it; the person sees one line per line, scrolled to the newest.
class StatusBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit StatusBox(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);

private:
    QString text_;
};
