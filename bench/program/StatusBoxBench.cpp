// How long the program's window takes to show a reply of the largest size it accepts, in the shapes that are
// hardest to lay out, against a short reply: the status box is given the status lines with the reply as the
// send procedure writes them, and the window is painted. Runs under the offscreen platform, medians.
#include "bench/support/FigureTable.h"
#include "bench/support/Median.h"
#include "qt/QtText.h"
#include "qt/StatusBox.h"
#include "qt/frmMain.h"
#include "tests/support/core/HardReplies.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Each figure with the case of the tests' hard replies it shows.
struct Shape {
    const char* figure;
    const char* reply;
};

const Shape Shapes[] = {
    {"reply shown, 1 MiB on one line (ms)", "1 MiB of words on one line"},
    {"reply shown, 1 MiB without spaces (ms)", "1 MiB without spaces"},
    {"reply shown, 1 MiB of combining marks (ms)", "combining marks on one base"},
};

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
    const QString shortReply = toQString(hardReply("short").text);
    window.msToShow(shortReply); // warm the font and glyph caches
    for (const Shape& shape : Shapes) {
        const QString reply = toQString(hardReply(shape.reply).text);
        std::vector<double> ours, floor;
        for (int i = 0; i < runs; ++i) { // in turns, so both see the same machine
            ours.push_back(window.msToShow(reply));
            floor.push_back(window.msToShow(shortReply));
        }
        printFigureRow(shape.figure, median(ours), median(floor), "ours <= 100 ms");
    }
}
