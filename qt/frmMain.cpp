#include "qt/frmMain.h"

#include "qt/QtText.h"
#include "qt/StatusBox.h"
#include "registration/ControlTable.h"
#include "registration/FormRules.h"
#include "registration/SendRegistration.h"
#include "registration/UserTexts.h"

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

// The window is laid out at the resolution its twips were designed for: 15 twips to the pixel.
constexpr int DesignDpi = 96;

QRect toPixels(controls::Twips t)
{
    using controls::toPixels;
    return {toPixels(t.left, DesignDpi), toPixels(t.top, DesignDpi), toPixels(t.width, DesignDpi),
            toPixels(t.height, DesignDpi)};
}

template <typename Control>
Control* place(Control* control, const char* name, controls::Twips where)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(toPixels(where));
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
    setWindowTitle(toQString(texts::Title));
    setWindowIcon(programIcon());
    setFont(windowFont());
    setFixedSize(toPixels(controls::ClientArea).size());
    createControls();
}

void frmMain::createControls()
{
    using namespace controls;
    Frame1 = place(new QGroupBox(toQString(texts::EmailFrame), this), "Frame1", controls::Frame1);
    Label1 = place(new QLabel(toQString(texts::Explanation), Frame1), "Label1", controls::Label1);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2 = place(new QLabel(toQString(texts::EmailLabel), Frame1), "Label2", controls::Label2);
    Text1 = place(new QLineEdit(Frame1), "Text1", controls::Text1);
    Label2->setBuddy(Text1);
    Text1->setAccessibleDescription(Label1->text());

    Frame2 = place(new QGroupBox(toQString(texts::StatusFrame), this), "Frame2", controls::Frame2);
    txtResponse = place(new StatusBox(this), "txtResponse", controls::txtResponse);
    txtResponse->raise();
    txtResponse->setAccessibleName(Frame2->title());

    Command1 = place(new QPushButton(toQString(texts::SendCaption), this), "Command1", controls::Command1);
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Text1, &QLineEdit::returnPressed, Command1, &QPushButton::click);

    setTabOrder(Text1, txtResponse);
    setTabOrder(txtResponse, Command1);
}

void frmMain::Form_Load()
{
    winId(); // the platform window knows its frame only once it exists
    const QRect screen = this->screen()->geometry();
    const QRect frame = frameGeometry();
    const Position centred = centredPosition(screen.width(), screen.height(), frame.width(), frame.height());
    move(screen.x() + centred.left, screen.y() + centred.top);
    Text1->setText(QString());
    show();
    Text1->setFocus();
}

void frmMain::Command1_Click()
{
    switch (command1ClickAction(Http1.busy(), toU16String(Command1->text()), toU16String(Text1->text()))) {
    case ClickAction::Nothing:
        return;
    case ClickAction::Unload:
        close();
        return;
    case ClickAction::AskForEmail:
        askForEmailAddress();
        return;
    case ClickAction::Send:
        SendRegistration();
        return;
    }
}

void frmMain::askForEmailAddress()
{
    QMessageBox box(QMessageBox::Warning, toQString(texts::Title), toQString(texts::EmailMissing), QMessageBox::Ok,
                    this);
    box.exec();
    Text1->setFocus();
}

void frmMain::SendRegistration()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    const std::string host = registrationHost_.toStdString();
    ::SendRegistration(*this, Http1, toU16String(registrationHost_), registrationUrl(host, REGISTRATION_SCHEME));
}

void frmMain::closeEvent(QCloseEvent* event)
{
    int Cancel = 0;
    Form_QueryUnload(Cancel, event->spontaneous() ? FromControlMenu : FromCode);
    if (Cancel != 0)
        event->ignore();
    else
        event->accept();
}

void frmMain::Form_QueryUnload(int& Cancel, int /*UnloadMode*/)
{
    if (Http1.busy())
        Cancel = 1;
}

std::u16string frmMain::emailText() const { return toU16String(Text1->text()); }
std::u16string frmMain::statusText() const { return toU16String(txtResponse->text()); }
void frmMain::setStatusText(std::u16string_view text) { txtResponse->setText(toQString(text)); }
void frmMain::setSendCaption(std::u16string_view caption) { Command1->setText(toQString(caption)); }
