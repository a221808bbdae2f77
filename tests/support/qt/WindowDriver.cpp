/*
 * Works the program's main form as a test user would, finding its controls by object name and
 * clicking the send button, which returns only when its work is done. Both helper sends arm a
 * zero-delay single-shot timer before clicking. The timer's callback then runs inside whichever
 * event loop the click enters, the request's or a message box's.
 */
#include "tests/support/qt/WindowDriver.h"

#include "qt/StatusBox.h"
#include "tests/support/qt/WhileRequestRuns.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

WindowDriver::WindowDriver(const QString& registrationHost, std::chrono::milliseconds timeout) : form_(registrationHost)
{
    form_.Http1.setTimeout(timeout);
    form_.Form_Load();
    QApplication::setActiveWindow(&form_);
}

QLineEdit* WindowDriver::email() const { return control<QLineEdit>("Text1"); }
QPushButton* WindowDriver::button() const { return control<QPushButton>("Command1"); }
QString WindowDriver::status() const { return control<StatusBox>("txtResponse")->text(); }
QString WindowDriver::caption() const { return button()->text(); }

void WindowDriver::type(const QString& address) { email()->setText(address); }
void WindowDriver::click() { button()->click(); }

void WindowDriver::send(const QString& address)
{
    type(address);
    click();
}

void WindowDriver::sendWhileRequestRuns(const QString& address, const LoopbackServer& server,
                                        std::function<void()> meanwhile)
{
    const WhileRequestRuns whileRunning(server, std::move(meanwhile));
    send(address);
}

void WindowDriver::sendAnsweringMessageBox(const QString& address, std::function<void(QMessageBox*)> answer)
{
    // The box runs an event loop of its own, in which the timer goes off.
    bool answered = false;
    QTimer whenShown;
    whenShown.setSingleShot(true);
    // qWaitFor polls until a modal widget appears or its default timeout passes. answered is set
    // before answer runs, so the fallback call below cannot follow.
    QObject::connect(&whenShown, &QTimer::timeout, [&] {
        const bool shown = QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; });
        answered = true;
        answer(shown ? qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) : nullptr);
    });
    whenShown.start(0);
    send(address);
    // If the click entered no event loop, the timer never fired, so answer still receives its
    // nullptr here.
    if (!answered)
        answer(nullptr);
}
