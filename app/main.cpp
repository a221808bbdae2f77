#include "qt/frmMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kundregistrering"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    frmMain form;
    form.Form_Load();
    return app.exec();
}
