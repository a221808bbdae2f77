/*
 * Runs scaleThroughFont before the QApplication exists, sets the program's name and version, loads
 * frmMain, then runs the event loop.
 */
#include "qt/ScaleThroughFont.h"
#include "qt/frmMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    scaleThroughFont();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kundregistrering"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    frmMain form;
    form.Form_Load();
    return app.exec();
}
