/*
 * Drives the real registration window through WindowDriver, each test against a LoopbackServer of
 * its own and in a temporary current directory that holds a MORKEL.INI. Every test calls start
 * with a host before touching window_, which stays empty until then. Expected status texts come
 * from statusLines: a contacting line, the sending line, then the reply or the failure line,
 * joined by CRLF. The button's caption tells the state: Skicka! before a send and after a failure,
 * Ok after a reply.
 */
#include "tests/support/core/FailureLine.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/LoopbackServer.h"
#include "tests/support/qt/WindowDriver.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString Sending = u"Skickar kundregistrering..."_s;
// Built from FailureLine's UTF-16 units, so the tests compare the last status line with exactly
// that text.
const QString Failed = QString::fromUtf16(FailureLine.data(), FailureLine.size());
const std::string RegistrationFile = "[Register]\r\nTagare=Svensson & Söner AB\r\nOrt=Malmö\r\nTel=+46 8 123\r\n";
const std::string RegistrationBody = "Tagare=Svensson+%26+S%F6ner+AB&Date=&Adr1=&Adr2=&Postnr=&Ort=Malm%F6&Orgnr="
                                     "&Tel=%2B46+8+123&Fax=&Kontakt=&Dealer=&Email=+kund%40exempel.se";

// The real window, talking to a registration server of the test's own, in a directory of its own.
class Window : public testing::Test {
protected:
    // Written before any window starts, so the posted body carries the file's owner, town and
    // phone.
    void SetUp() override { dir_.write("MORKEL.INI", RegistrationFile); }

    // Calling it again would replace the window through emplace.
    void start(const QString& host) { window_.emplace(host, 2s); }

    static QString statusLines(const QString& host, const QStringList& more)
    {
        return (QStringList{u"Kontaktar "_s + host + u"..."_s, Sending} + more).join(u"\r\n"_s);
    }

    // The widgets Tab visits, from `first` round to it again.
    static QList<QWidget*> tabOrder(QWidget* first)
    {
        QList<QWidget*> order{first};
        // Follows the focus chain until it returns to first, skipping widgets without Tab focus
        // such as labels; first itself is always in the list.
        for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                order.append(w);
        return order;
    }

    CurrentTemporaryDirectory dir_;
    std::optional<WindowDriver> window_;
};

TEST_F(Window, StartsCentredAndReady)
{
    start(u"127.0.0.1:1"_s);
    EXPECT_TRUE(window_->form().isVisible());
    EXPECT_EQ(window_->form().windowTitle(), u"Kundregistrering"_s);
    EXPECT_EQ(window_->form().frameGeometry().center(), window_->form().screen()->geometry().center());
    EXPECT_EQ(window_->email()->text(), QString());
    EXPECT_EQ(window_->status(), QString());
    EXPECT_EQ(window_->caption(), u"Skicka!"_s);
    EXPECT_EQ(window_->form().windowIcon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));

    QWidget* txtResponse = window_->control<QWidget>("txtResponse");
    EXPECT_EQ(tabOrder(window_->email()), (QList<QWidget*>{window_->email(), txtResponse, window_->button()}));
    EXPECT_TRUE(window_->control<QGroupBox>("Frame2")->geometry().contains(txtResponse->geometry()));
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
        QLabel* label = window_->control<QLabel>(name);
        EXPECT_EQ(label->text(), text);
        const QRect needed =
            label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, text);
        EXPECT_LE(needed.width(), label->width()) << name;
        EXPECT_LE(needed.height(), label->height()) << name;
    }
    for (const auto& [name, title] : {std::pair{"Frame1", u"E-postadress"_s}, std::pair{"Frame2", u"Status"_s}}) {
        QGroupBox* frame = window_->control<QGroupBox>(name);
        EXPECT_EQ(frame->title(), title);
        // Strictly less, so the title leaves some of the frame's width to spare.
        EXPECT_LT(frame->fontMetrics().horizontalAdvance(title), frame->width());
    }
    EXPECT_LE(window_->email()->minimumSizeHint().height(), window_->email()->height());
    EXPECT_LE(window_->button()->minimumSizeHint().width(), window_->button()->width());
    EXPECT_LE(window_->button()->minimumSizeHint().height(), window_->button()->height());
}

TEST_F(Window, EmptyAddressAsksForOneAndSendsNothing)
{
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", "Tack"));
    start(QString::fromStdString(server.host()));
    QString shownText, shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons shownButtons;
    // The callback gets the box while it is open; clicking Ok closes it and lets the send return.
    window_->sendAnsweringMessageBox(QString(), [&](QMessageBox* box) {
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        shownTitle = box->windowTitle();
        shownIcon = box->icon();
        shownButtons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(shownText, u"Du måste ange en giltig e-postadress."_s);
    EXPECT_EQ(shownTitle, u"Kundregistrering"_s);
    EXPECT_EQ(shownIcon, QMessageBox::Warning);
    EXPECT_EQ(shownButtons, QMessageBox::Ok);
    EXPECT_EQ(window_->form().focusWidget(), window_->email());
    EXPECT_EQ(window_->status(), QString());
    EXPECT_EQ(window_->caption(), u"Skicka!"_s);
    // No connection at all shows that nothing was sent for an empty address.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Window, SuccessShowsTheReplyAndOkCloses)
{
    LoopbackServer server(
        LoopbackServer::answering(200, "text/plain; charset=windows-1252", "Tack, nyckeln g\xE5r till dig."));
    start(QString::fromStdString(server.host()));
    window_->send(u" kund@exempel.se"_s);
    EXPECT_EQ(window_->status(),
              statusLines(QString::fromStdString(server.host()), {u"Tack, nyckeln går till dig."_s}));
    EXPECT_EQ(window_->caption(), u"Ok"_s);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(LoopbackServer::bodyOf(server.requests().front()), RegistrationBody);

    window_->click();
    EXPECT_FALSE(window_->form().isVisible());
    // Still one connection: Ok closes the window without contacting the server again.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(Window, EnterInTheEmailBoxSends)
{
    LoopbackServer server(LoopbackServer::answering(200, "text/plain", ""));
    start(QString::fromStdString(server.host()));
    window_->type(u"kund@exempel.se"_s);
    QTest::keyClick(window_->email(), Qt::Key_Return);
    // An empty reply leaves the status ending in CRLF after the sending line.
    EXPECT_EQ(window_->status(), statusLines(QString::fromStdString(server.host()), {QString()}));
    EXPECT_EQ(window_->caption(), u"Ok"_s);
}

TEST_F(Window, FailureKeepsSendAndTheNextClickStartsAfresh)
{
    int answered = 0;
    LoopbackServer server([&answered](Connection& c) {
        // The first connection gets 500, every later one 200, so the second click must start again
        // from the contacting line instead of adding to the failure.
        const int status = answered++ == 0 ? 500 : 200;
        LoopbackServer::answering(status, "text/plain", "svar")(c);
    });
    start(QString::fromStdString(server.host()));
    window_->send(u"kund@exempel.se"_s);
    EXPECT_EQ(window_->status(), statusLines(QString::fromStdString(server.host()), {Failed}));
    EXPECT_EQ(window_->caption(), u"Skicka!"_s);

    window_->click();
    EXPECT_EQ(window_->status(), statusLines(QString::fromStdString(server.host()), {u"svar"_s}));
    EXPECT_EQ(window_->caption(), u"Ok"_s);
}

TEST_F(Window, UnreachableServerEndsInTheFailureLine)
{
    const QString host = QString::fromStdString(LoopbackServer::unusedHost());
    start(host);
    // An address of a single space is not taken as empty: the window still tries to contact the
    // host.
    window_->send(u" "_s);
    EXPECT_EQ(window_->status(), statusLines(host, {Failed}));
    EXPECT_EQ(window_->caption(), u"Skicka!"_s);
}

TEST_F(Window, RefusesToCloseOrSendAgainWhileARequestRuns)
{
    // The 400 ms delay keeps the request running while the callback tries to close and click.
    LoopbackServer server(LoopbackServer::answeringAfter(400ms, "klart"));
    start(QString::fromStdString(server.host()));
    bool closedMeanwhile = true;
    window_->sendWhileRequestRuns(u"kund@exempel.se"_s, server, [&] {
        // close returns false while the request runs, and the click opens no second connection.
        closedMeanwhile = window_->form().close();
        window_->click();
    });
    EXPECT_FALSE(closedMeanwhile);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(window_->status(), statusLines(QString::fromStdString(server.host()), {u"klart"_s}));
    EXPECT_TRUE(window_->form().isVisible());
    // Once the reply has come, the window closes.
    EXPECT_TRUE(window_->form().close());
}

} // namespace
