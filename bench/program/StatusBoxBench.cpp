// How long the program's window takes to show a reply of the largest size it accepts, in the shapes that are
// hardest to lay out, against a short reply: the status box is given the status lines with the reply as the
// send procedure writes them, and the window is painted. Runs under the offscreen platform, medians.
#include "bench/support/FigureTable.h"
#include "bench/support/Median.h"
#include "qt/StatusBox.h"
#include "qt/frmMain.h"
#include "registration/HttpExchange.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The most characters a reply of MaxReplyBytes can decode to; a combining mark takes two bytes in UTF-8.
const qsizetype LongestReply = qsizetype(http::MaxReplyBytes);

QString repeatedToLength(const QString& piece, qsizetype length)
{
    return piece.repeated(length / piece.size() + 1).left(length);
}

struct Shape {
    const char* figure;
    QString reply;
};

std::vector<Shape> shapes()
{
    return {
        {"reply shown, 1 MiB on one line (ms)",
         repeatedToLength(QStringLiteral("Tack för din registrering. "), LongestReply)},
        {"reply shown, 1 MiB without spaces (ms)", repeatedToLength(QStringLiteral("x"), LongestReply)},
        {"reply shown, 1 MiB of combining marks (ms)",
         QStringLiteral("a") + repeatedToLength(QString(QChar(0x0301)), LongestReply / 2 - 1)},
    };
}

class ShowingWindow {
public:
    ShowingWindow() : form_(QStringLiteral("127.0.0.1:1"))
    {
        form_.Form_Load();
        box_ = form_.findChild<StatusBox*>(QStringLiteral("txtResponse"));
        QApplication::processEvents();
    }

    // Milliseconds from handing the status lines to the box until the window has been painted with them.
    double msToShow(const QString& reply)
    {
        box_->setText(QString());
        form_.repaint();
        const QString lines = QStringLiteral("Kontaktar 127.0.0.1:1...\r\nSkickar kundregistrering...\r\n") + reply;
        QElapsedTimer clock;
        clock.start();
        box_->setText(lines);
        QApplication::processEvents();
        form_.repaint();
        return double(clock.nsecsElapsed()) / 1e6;
    }

private:
    frmMain form_;
    StatusBox* box_ = nullptr;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    ShowingWindow window;
    const QString shortReply = QStringLiteral("Tack, nyckeln går till dig.");
    window.msToShow(shortReply); // warm the font and glyph caches
    for (const Shape& shape : shapes()) {
        std::vector<double> ours, floor;
        for (int i = 0; i < runs; ++i) { // in turns, so both see the same machine
            ours.push_back(window.msToShow(shape.reply));
            floor.push_back(window.msToShow(shortReply));
        }
        printFigureRow(shape.figure, median(ours), median(floor), "ours <= 100 ms");
    }
}
