// The program's start-up as app/main.cpp does it, reporting when its window is first painted.
#include "bench/startup/ReportWhenShown.h"
#include "qt/frmMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kundregistrering"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    frmMain form;
    reportWhenShown(form);
    form.Form_Load();
    return app.exec();
}
