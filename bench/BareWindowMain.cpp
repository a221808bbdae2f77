// The floor for start-up: a Qt Widgets program that shows one empty window of the program's size.
#include "ReportWhenShown.h"
#include "window/ControlTable.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(controls::toPixels(controls::ClientArea).size());
    reportWhenShown(window);
    window.show();
    return app.exec();
}
