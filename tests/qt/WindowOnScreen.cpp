// The program's window on a real display, for the tests that look at it from outside: a picture of it, and
// assistive technology reading it.
//   window_on_screen [--font-size POINTS] [--host HOST] [--send ADDRESS] [--picture FILE]
// --font-size sets the application's font to that size, as the desktop's settings do through the platform
// theme. --send types ADDRESS and sends it, to HOST or else to a server of its own that thanks the customer.
// --picture saves what the screen shows of the window (its client area, in the screen's pixels) to FILE once
// it is drawn and ends; without it the window stays until it is closed.
#include "qt/ScaleThroughFont.h"
#include "qt/frmMain.h"
#include "tests/support/http/LoopbackServer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <optional>

namespace {

const QString ThankYou = QStringLiteral("Tack! Licensnyckeln skickas till %1.");

bool savePicture(frmMain& form, const QString& file)
{
    if (!QTest::qWaitForWindowExposed(&form, 30000))
        return false;
    QApplication::processEvents();
    const QPixmap picture = form.screen()->grabWindow(form.winId());
    return !picture.isNull() && picture.save(file, "PNG");
}

} // namespace

int main(int argc, char* argv[])
{
    scaleThroughFont(); // as the program does
    QApplication app(argc, argv);
    QCommandLineParser options;
    const QCommandLineOption fontSize("font-size", "points", "POINTS");
    const QCommandLineOption host("host", "registration host", "HOST");
    const QCommandLineOption send("send", "address to send", "ADDRESS");
    const QCommandLineOption picture("picture", "PNG file", "FILE");
    options.addOptions({fontSize, host, send, picture});
    options.process(app);

    if (options.isSet(fontSize)) {
        QFont font = QApplication::font();
        font.setPointSizeF(options.value(fontSize).toDouble());
        QApplication::setFont(font);
    }
    std::optional<LoopbackServer> server;
    QString registrationHost = options.value(host);
    if (registrationHost.isEmpty()) {
        const std::string thanks = ThankYou.arg(options.value(send)).toStdString();
        server.emplace(LoopbackServer::answering(200, "text/plain; charset=utf-8", thanks));
        registrationHost = QString::fromStdString(server->host());
    }

    frmMain form(registrationHost);
    form.Form_Load();
    if (options.isSet(send)) {
        form.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(options.value(send));
        form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    }
    if (options.isSet(picture)) {
        if (savePicture(form, options.value(picture)))
            return 0;
        std::fputs("window_on_screen: no picture of the window\n", stderr);
        return 1;
    }
    return app.exec();
}
