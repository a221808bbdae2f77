// The floor for start-up: a Qt Widgets program that shows one empty window of the program's size.
#include "bench/startup/ReportWhenShown.h"
#include "registration/ControlTable.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(controls::toPixels(controls::ClientArea.width, 96),
                        controls::toPixels(controls::ClientArea.height, 96));
    reportWhenShown(window);
    window.show();
    return app.exec();
}
