/*
 * Drives the registration window through Qt's accessibility layer and checks what a screen reader
 * would be given. One test reads the role, name and description of each control and of the window.
 * The other sends twice to a server that fails the first request, with a StatusBoxEvents recorder
 * installed as the update handler. It then compares the texts reported as inserted into the status
 * box with what the box finally holds. SetUp writes a registration file into each test's own
 * temporary directory, and the window exists only once start has named the host.
 */
#include "tests/support/core/FailureLine.h"
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/LoopbackServer.h"
#include "tests/support/qt/WindowDriver.h"

#include <QAccessible>
#include <QLabel>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The email box's description and the text of Label1 must both equal this, so a screen reader
// announces the same explanation a sighted user reads.
const QString Explanation = u"Du måste ange en giltig e-postadress för att vi enkelt ska kunna skicka tillbaka en "
                            "licensnyckel till dig."_s;

// What assistive technology is told about the status box while the recorder lives: the texts inserted, and
// how often its text was changed in any other way.
class StatusBoxEvents {
public:
    StatusBoxEvents()
    {
        // Off screen no assistive technology switches Qt's accessibility on, so the test does, as one would.
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        // The handler is a plain function pointer, so what it records lives in function-local
        // statics rather than in the object; two recorders alive at once would share them.
        QAccessible::installUpdateHandler(&StatusBoxEvents::record);
    }
    ~StatusBoxEvents()
    {
        // The handler is removed before accessibility is switched off, and the statics are reset
        // afterwards, so events from one test never reach the next.
        QAccessible::installUpdateHandler(nullptr);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        inserted().clear();
        otherChanges() = 0;
    }

    static QStringList& inserted()
    {
        static QStringList texts;
        return texts;
    }
    static int& otherChanges()
    {
        static int count = 0;
        return count;
    }

private:
    static void record(QAccessibleEvent* event)
    {
        // Only events for the object named txtResponse count; events from other controls, or with
        // no object, are ignored.
        if (event->object() == nullptr || event->object()->objectName() != u"txtResponse"_s)
            return;
        if (event->type() == QAccessible::TextInserted) {
            // The text is trimmed, so a line break inserted around a line leaves just the line,
            // and an insert of only whitespace records nothing.
            const QString text = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted().trimmed();
            if (!text.isEmpty())
                inserted().append(text);
        } else if (event->type() == QAccessible::TextUpdated) {
            // Any TextUpdated counts, since it would mean the whole text was announced again
            // rather than just the new line.
            ++otherChanges();
        }
    }
};

class Accessible : public testing::Test {
protected:
    // SetUp runs before the test body, so the file exists before start constructs the window.
    void SetUp() override { dir_.write("MORKEL.INI", "[Register]\r\nTagare=Anna\r\n"); }

    // window_ stays empty until start, so accessible and the tests may not use it before.
    void start(const std::string& host) { window_.emplace(QString::fromStdString(host)); }

    QAccessibleInterface* accessible(const char* name)
    {
        return QAccessible::queryAccessibleInterface(window_->control<QWidget>(name));
    }

    CurrentTemporaryDirectory dir_;
    std::optional<WindowDriver> window_;
};

TEST_F(Accessible, ControlsHaveTheirNamesAndTheEmailBoxItsExplanation)
{
    // No server is needed because nothing is sent here; the host only has to go unanswered.
    start(LoopbackServer::unusedHost());
    const struct {
        const char* control;
        QAccessible::Role role;
        QString name, description;
    } controls[] = {
        {"Text1", QAccessible::EditableText, u"E-post:"_s, Explanation},
        {"txtResponse", QAccessible::EditableText, u"Status"_s, QString()},
        {"Command1", QAccessible::Button, u"Skicka!"_s, QString()},
    };
    for (const auto& c : controls) {
        QAccessibleInterface* control = accessible(c.control);
        ASSERT_NE(control, nullptr) << c.control;
        EXPECT_EQ(control->role(), c.role) << c.control;
        EXPECT_EQ(control->text(QAccessible::Name), c.name) << c.control;
        EXPECT_EQ(control->text(QAccessible::Description), c.description) << c.control;
    }
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&window_->form());
    EXPECT_EQ(window->role(), QAccessible::Window) << "a plain widget, which a screen reader does not announce";
    EXPECT_EQ(window->text(QAccessible::Name), u"Kundregistrering"_s);
    // The status box must be a direct child of the window in the accessibility tree, not hidden
    // inside an unnamed container.
    EXPECT_EQ(accessible("txtResponse")->parent(), window);
    EXPECT_EQ(window_->control<QLabel>("Label1")->text(), Explanation);
    EXPECT_TRUE(accessible("txtResponse")->state().readOnly);
}

TEST_F(Accessible, EveryNewStatusLineIsToldAsInsertedText)
{
    int answered = 0;
    LoopbackServer server([&answered](Connection& c) {
        // The first connection gets 500 and every later one 200, so the first send fails and the
        // second succeeds.
        const int status = answered++ == 0 ? 500 : 200;
        LoopbackServer::answering(status, "text/plain; charset=utf-8", "Tack, nyckeln går till dig.")(c);
    });
    start(server.host());
    // The recorder is made after start, so only events from the two sends are recorded, not those
    // from building the window.
    StatusBoxEvents events;
    window_->send(u"kund@exempel.se"_s); // fails
    window_->send(u"kund@exempel.se"_s);

    const QString contacting = u"Kontaktar "_s + QString::fromStdString(server.host()) + u"..."_s;
    const QString sending = u"Skickar kundregistrering..."_s;
    // Six inserts in order: each send adds the contacting and sending lines, then either the
    // failure line or the server's reply.
    EXPECT_EQ(events.inserted(),
              (QStringList{contacting, sending, QString::fromUtf16(FailureLine.data(), FailureLine.size()), contacting,
                           sending, u"Tack, nyckeln går till dig."_s}));
    EXPECT_EQ(events.otherChanges(), 0) << "the whole text told again as changed";

    QAccessibleTextInterface* text = accessible("txtResponse")->textInterface();
    ASSERT_NE(text, nullptr);
    // After both sends the box holds only the second send's three lines, although the failure line
    // was told as inserted on the way.
    QString read = text->text(0, text->characterCount());
    // Line separators are turned into newlines, so the comparison does not depend on which break
    // the text interface reports.
    read.replace(QChar::LineSeparator, u'\n');
    EXPECT_EQ(read, (QStringList{contacting, sending, u"Tack, nyckeln går till dig."_s}).join(u'\n'));
}

} // namespace
