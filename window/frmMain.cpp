/*
 * Implements the main window with Qt widgets. The constructor sets the title, icon, font and a
 * fixed size from the twip layout, and builds every control at its designed position. The button
 * and the Return key in the e-mail box both lead to Command1_Click, which closes the window, asks
 * for an address, or sends. Any close reaches closeEvent, and unloadMode_ tells Form_QueryUnload
 * where the close came from. The four text accessors serve the sending code.
 */
#include "window/frmMain.h"

#include "window/ControlTable.h"
#include "window/StatusBox.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

namespace {

const QString Title = QStringLiteral("Kundregistrering");
const QString EmailMissing = QStringLiteral("Du måste ange en giltig e-postadress.");
const QString Explanation = QStringLiteral("Du måste ange en giltig e-postadress för att vi enkelt ska kunna "
                                           "skicka tillbaka en licensnyckel till dig.");

// setGeometry is relative to the parent, so the rectangles of controls created inside Frame1 are
// in Frame1's coordinates. The control is returned so that creation and placement chain in one
// line.
template <typename Control>
Control* place(Control* control, const char* name, controls::Twips where)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(controls::toPixels(where));
    return control;
}

// A condensed face at 10 px lets every text fit the controls at their designed sizes.
QFont windowFont()
{
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setPixelSize(10);
    return font;
}

QIcon programIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/kundregistrering-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/kundregistrering-32.png"), QSize(32, 32));
    return icon;
}

} // namespace

frmMain::frmMain(QString registrationHost, QWidget* parent)
    : QWidget(parent), registrationHost_(std::move(registrationHost))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(Title);
    setWindowIcon(programIcon());
    setFont(windowFont());
    // The fixed size means the user cannot resize the window away from the layout.
    setFixedSize(controls::toPixels(controls::ClientArea).size());
    createControls();
}

void frmMain::createControls()
{
    using namespace controls;
    Frame1 = place(new QGroupBox(QStringLiteral("E-postadress"), this), "Frame1", controls::Frame1);
    Label1 = place(new QLabel(Explanation, Frame1), "Label1", controls::Label1);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2 = place(new QLabel(QStringLiteral("E-post:"), Frame1), "Label2", controls::Label2);
    Text1 = place(new QLineEdit(Frame1), "Text1", controls::Text1);
    Label2->setBuddy(Text1);

    Frame2 = place(new QGroupBox(QStringLiteral("Status"), this), "Frame2", controls::Frame2);
    // The status box is a child of the window, not of Frame2, and raise keeps it above the group
    // box it sits over.
    txtResponse = place(new StatusBox(this), "txtResponse", controls::txtResponse);
    txtResponse->raise();

    Command1 = place(new QPushButton(texts::SendCaption, this), "Command1", controls::Command1);
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    // Return in the e-mail box clicks the button, so it passes the same checks as a mouse click.
    connect(Text1, &QLineEdit::returnPressed, Command1, &QPushButton::click);

    // Tab goes from the e-mail box to the status box and then to the button.
    setTabOrder(Text1, txtResponse);
    setTabOrder(txtResponse, Command1);
}

void frmMain::Form_Load()
{
    winId(); // the platform window knows its frame only once it exists
    const QRect screen = this->screen()->geometry();
    const QRect frame = frameGeometry();
    // Example: a 1920-pixel screen and a 401-pixel frame give 759.5, and the int conversion makes
    // it 759. A frame wider than the screen gives a negative offset.
    const float left = (float(screen.width()) - float(frame.width())) / 2.0f;
    const float top = (float(screen.height()) - float(frame.height())) / 2.0f;
    move(screen.x() + int(left), screen.y() + int(top));
    Text1->setText(QString());
    show();
    Text1->setFocus();
}

void frmMain::Command1_Click()
{
    // A click that arrives while a request is in progress would start a second send inside the first.
    if (Http1.busy())
        return;
    // Any caption other than the send caption means the button is in its closing state.
    // unloadMode_ is set around close() so that closeEvent sees FromCode, and it is then reset to
    // the mode used for closes from the window frame.
    if (Command1->text() != texts::SendCaption) {
        unloadMode_ = FromCode;
        close();
        unloadMode_ = FromControlMenu;
        return;
    }
    // Any non-empty text is sent, and only an empty box brings up the warning.
    if (Text1->text() != QString())
        SendRegistration();
    else
        askForEmailAddress();
}

void frmMain::askForEmailAddress()
{
    QMessageBox box(QMessageBox::Warning, Title, EmailMissing, QMessageBox::Ok, this);
    box.exec();
    Text1->setFocus();
}

void frmMain::SendRegistration()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor even when sending throws.
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    ::SendRegistration(*this, Http1, registrationHost_);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    int Cancel = 0;
    Form_QueryUnload(Cancel, unloadMode_);
    if (Cancel != 0)
        event->ignore();
    else
        event->accept();
}

void frmMain::Form_QueryUnload(int& Cancel, int /*UnloadMode*/)
{
    // The mode is ignored, so any close is refused while a request is in progress.
    if (Http1.busy())
        Cancel = 1;
}

QString frmMain::emailText() const { return Text1->text(); }
QString frmMain::statusText() const { return txtResponse->text(); }
void frmMain::setStatusText(const QString& text) { txtResponse->setText(text); }
void frmMain::setSendCaption(const QString& caption) { Command1->setText(caption); }
