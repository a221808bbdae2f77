/*
 * Drives the real frmMain window against a LoopbackServer on this machine, with MORKEL.INI written
 * into a temporary current directory before each test. Each test starts the window on a host,
 * types an address and clicks. It then checks the status box lines, the button caption and what
 * the server received. The checks come straight after a click, so they rely on a click returning
 * only once its request has ended. A timer callback acts while a modal box is open or a request is
 * still running.
 */
#include "qt/StatusBox.h"
#include "window/frmMain.h"
#include "support/LoopbackServer.h"
#include "support/TemporaryDirectory.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString Sending = u"Skickar kundregistrering..."_s;
const QString Failed = u"Kundregistreringen misslyckades. Läs registreringsinformation."_s;
const std::string RegistrationFile = "[Register]\r\nTagare=Svensson & Söner AB\r\nOrt=Malmö\r\nTel=+46 8 123\r\n";
const std::string RegistrationBody = "Tagare=Svensson+%26+S%F6ner+AB&Date=&Adr1=&Adr2=&Postnr=&Ort=Malm%F6&Orgnr="
                                     "&Tel=%2B46+8+123&Fax=&Kontakt=&Dealer=&Email=+kund%40exempel.se";

// The real window, talking to a registration server of the test's own, in a directory of its own.
class Window : public testing::Test {
protected:
    void SetUp() override { dir_.write("MORKEL.INI", RegistrationFile); }

    // The 2 s timeout bounds how long a failing request can hold a test; the window is made active
    // so that key clicks and focus reach it.
    void start(const QString& host)
    {
        form_ = std::make_unique<frmMain>(host);
        form_->Http1.setTimeout(2s);
        form_->Form_Load();
        QApplication::setActiveWindow(form_.get());
    }

    // Finds a child widget by object name and type; it gives null when none matches.
    template <typename T> T* control(const char* name) { return form_->findChild<T*>(QLatin1String(name)); }
    QLineEdit* email() { return control<QLineEdit>("Text1"); }
    QPushButton* button() { return control<QPushButton>("Command1"); }
    QString status() { return control<StatusBox>("txtResponse")->text(); }

    void send(const QString& address)
    {
        email()->setText(address);
        button()->click();
    }

    // The status box shows "Kontaktar <host>...", then the sending line, then `more`, all joined
    // by CR LF; a reply "svar" therefore makes three lines.
    static QString statusLines(const QString& host, const QStringList& more)
    {
        return (QStringList{u"Kontaktar "_s + host + u"..."_s, Sending} + more).join(u"\r\n"_s);
    }

    // The widgets Tab visits, from `first` round to it again.
    static QList<QWidget*> tabOrder(QWidget* first)
    {
        // Walks nextInFocusChain once round the whole chain, keeping only widgets whose focus
        // policy includes Tab.
        QList<QWidget*> order{first};
        for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                order.append(w);
        return order;
    }

    CurrentTemporaryDirectory dir_;
    std::unique_ptr<frmMain> form_;
};

TEST_F(Window, StartsCentredAndReady)
{
    start(u"127.0.0.1:1"_s);
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(form_->windowTitle(), u"Kundregistrering"_s);
    // The outer frame, title bar included, is what sits centred on the screen.
    EXPECT_EQ(form_->frameGeometry().center(), form_->screen()->geometry().center());
    EXPECT_EQ(email()->text(), QString());
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(button()->text(), u"Skicka!"_s);
    EXPECT_EQ(form_->size(), QSize(339, 234));
    EXPECT_EQ(form_->windowIcon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));

    QWidget* txtResponse = control<QWidget>("txtResponse");
    // Tab goes from the email box to the status box, then to the button, and back; the status box
    // lies inside the Status frame.
    EXPECT_EQ(tabOrder(email()), (QList<QWidget*>{email(), txtResponse, button()}));
    EXPECT_TRUE(control<QGroupBox>("Frame2")->geometry().contains(txtResponse->geometry()));
}

TEST_F(Window, EveryTextFitsItsControl)
{
    start(u"127.0.0.1:1"_s);
    const struct {
        const char* name;
        QString text;
    } labels[] = {
        {"Label1", u"Du måste ange en giltig e-postadress för att vi enkelt ska kunna skicka tillbaka en "
                   "licensnyckel till dig."_s},
        {"Label2", u"E-post:"_s},
    };
    for (const auto& [name, text] : labels) {
        QLabel* label = control<QLabel>(name);
        EXPECT_EQ(label->text(), text);
        // Lays the text out word-wrapped within the label's width, with a height of 1000 to spare,
        // so the rectangle shows the height the text really needs.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1000),
                                                               Qt::TextWordWrap, text);
        EXPECT_LE(needed.width(), label->width()) << name;
        EXPECT_LE(needed.height(), label->height()) << name;
    }
    // Each group box title must fit on one line within its frame.
    for (const auto& [name, title] : {std::pair{"Frame1", u"E-postadress"_s}, std::pair{"Frame2", u"Status"_s}}) {
        QGroupBox* frame = control<QGroupBox>(name);
        EXPECT_EQ(frame->title(), title);
        EXPECT_LT(frame->fontMetrics().horizontalAdvance(title), frame->width());
    }
    EXPECT_LE(email()->minimumSizeHint().height(), email()->height());
    EXPECT_LE(button()->minimumSizeHint().width(), button()->width());
    EXPECT_LE(button()->minimumSizeHint().height(), button()->height());
}

TEST_F(Window, EmptyAddressAsksForOneAndSendsNothing)
{
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", "Tack"));
    start(QString::fromStdString(server.host()));
    QString shownText, shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons shownButtons;
    // The warning box is modal, so the click below does not return while it is open; 50 ms later
    // this callback records the box and presses OK.
    QTimer::singleShot(50ms, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        shownTitle = box->windowTitle();
        shownIcon = box->icon();
        shownButtons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    send(QString());
    EXPECT_EQ(shownText, u"Du måste ange en giltig e-postadress."_s);
    EXPECT_EQ(shownTitle, u"Kundregistrering"_s);
    EXPECT_EQ(shownIcon, QMessageBox::Warning);
    EXPECT_EQ(shownButtons, QMessageBox::Ok);
    // Focus returns to the email box, the status stays empty, and no connection is ever made.
    EXPECT_EQ(form_->focusWidget(), email());
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(button()->text(), u"Skicka!"_s);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Window, SuccessShowsTheReplyAndOkCloses)
{
    // The body is in Windows-1252 and says so, and the status must show it decoded.
    LoopbackServer server(LoopbackServer::answering(200, "text/plain; charset=windows-1252", "Tack, nyckeln g\xE5r till dig."));
    start(QString::fromStdString(server.host()));
    send(u" kund@exempel.se"_s);
    EXPECT_EQ(status(), statusLines(QString::fromStdString(server.host()), {u"Tack, nyckeln går till dig."_s}));
    EXPECT_EQ(button()->text(), u"Ok"_s);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(LoopbackServer::bodyOf(server.requests().front()), RegistrationBody);

    // With the caption "Ok" a click unloads the window, and it makes no second connection.
    button()->click();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(Window, EnterInTheEmailBoxSends)
{
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", ""));
    start(QString::fromStdString(server.host()));
    email()->setText(u"kund@exempel.se"_s);
    QTest::keyClick(email(), Qt::Key_Return);
    // An empty reply body still adds an empty last line.
    EXPECT_EQ(status(), statusLines(QString::fromStdString(server.host()), {QString()}));
    EXPECT_EQ(button()->text(), u"Ok"_s);
}

TEST_F(Window, FailureKeepsSendAndTheNextClickStartsAfresh)
{
    int answered = 0;
    // The first request gets 500 and later ones 200, so the click after a failure must start a new
    // request that can succeed.
    LoopbackServer server([&answered](Connection& c) {
        const int status = answered++ == 0 ? 500 : 200;
        LoopbackServer::answering(status, "text/plain", "svar")(c);
    });
    start(QString::fromStdString(server.host()));
    send(u"kund@exempel.se"_s);
    EXPECT_EQ(status(), statusLines(QString::fromStdString(server.host()), {Failed}));
    EXPECT_EQ(button()->text(), u"Skicka!"_s);

    button()->click();
    EXPECT_EQ(status(), statusLines(QString::fromStdString(server.host()), {u"svar"_s}));
    EXPECT_EQ(button()->text(), u"Ok"_s);
}

TEST_F(Window, UnreachableServerEndsInTheFailureLine)
{
    const QString host = QString::fromStdString(LoopbackServer::unusedHost());
    start(host);
    // A blank address is still sent, and an unreachable host ends in the failure line.
    send(u" "_s);
    EXPECT_EQ(status(), statusLines(host, {Failed}));
    EXPECT_EQ(button()->text(), u"Skicka!"_s);
}

TEST_F(Window, RefusesToCloseOrSendAgainWhileARequestRuns)
{
    // The reply comes after 400 ms; at 100 ms, while the request runs, the callback tries to close
    // the window and click again.
    LoopbackServer server(LoopbackServer::answeringAfter(400ms, "klart"));
    start(QString::fromStdString(server.host()));
    // Starts true so that the check fails if the callback never ran.
    bool closedMeanwhile = true;
    QTimer::singleShot(100ms, [&] {
        closedMeanwhile = form_->close();
        button()->click();
    });
    send(u"kund@exempel.se"_s);
    EXPECT_FALSE(closedMeanwhile);
    // One connection only: the click made during the request did nothing.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(status(), statusLines(QString::fromStdString(server.host()), {u"klart"_s}));
    EXPECT_TRUE(form_->isVisible());
    // Once the request has ended, closing is allowed again.
    EXPECT_TRUE(form_->close());
}

} // namespace
