// A second floor for start-up: the bare window with one line of text, which costs the font database.
#include "bench/startup/ReportWhenShown.h"
#include "registration/ControlTable.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(controls::toPixels(controls::ClientArea.width, 96),
                        controls::toPixels(controls::ClientArea.height, 96));
    QLabel label(QStringLiteral("E-postadress"), &window);
    reportWhenShown(window);
    window.show();
    return app.exec();
}
