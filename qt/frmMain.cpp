/*
 * Builds the program's one window by hand at fixed geometries, lays it out from the control table
 * scaled to the font, and routes each click of the send button through command1ClickAction.
 * Through its RegistrationForm overrides the window gives the shared send procedure the e-mail
 * text, the status text and the button caption, while Http1 does the exchange. Layout runs in the
 * constructor and again on each font or style change, whether to the window or, through the event
 * filter, to a single control. Closing is refused while Http1 is busy.
 */
#include "qt/frmMain.h"

#include "qt/QtText.h"
#include "qt/StatusBox.h"
#include "qt/StyleMetrics.h"
#include "qt/WindowAccessible.h"
#include "qt/WindowLayout.h"
#include "registration/FormRules.h"
#include "registration/SendRegistration.h"
#include "registration/UserTexts.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

#include <initializer_list>

namespace {

template <typename Control>
Control* named(Control* control, const char* name)
{
    control->setObjectName(QLatin1String(name));
    return control;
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
    // The factory matches the class name that frmMain's meta-object reports.
    announceWindowAsWindow();
    createControls();
    layOut();
}

void frmMain::createControls()
{
    Frame1 = named(new QGroupBox(toQString(texts::EmailFrame), this), "Frame1");
    Label1 = named(new QLabel(toQString(texts::Explanation), Frame1), "Label1");
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2 = named(new QLabel(toQString(texts::EmailLabel), Frame1), "Label2");
    Text1 = named(new QLineEdit(Frame1), "Text1");
    Label2->setBuddy(Text1);
    // Label2 names the box through its buddy, so the explanation becomes the box's description.
    Text1->setAccessibleDescription(Label1->text());

    Frame2 = named(new QGroupBox(toQString(texts::StatusFrame), this), "Frame2");
    // The status box is the window's child, not Frame2's, so its layout rect is in window
    // coordinates; raise() puts it in front of Frame2, which covers the same area.
    txtResponse = named(new StatusBox(this), "txtResponse");
    txtResponse->raise();
    // With no label of its own, the status box takes the status group box's title as its
    // accessible name.
    txtResponse->setAccessibleName(Frame2->title());

    Command1 = named(new QPushButton(toQString(texts::SendCaption), this), "Command1");
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    // Enter in the e-mail box acts as a click, so it goes through the same decision as the button.
    connect(Text1, &QLineEdit::returnPressed, Command1, &QPushButton::click);

    setTabOrder(Text1, txtResponse);
    setTabOrder(txtResponse, Command1);
    // A style sheet gives each control its font as it polishes that control, after the window.
    for (QWidget* control :
         std::initializer_list<QWidget*>{Frame1, Label1, Label2, Text1, Frame2, txtResponse, Command1})
        control->installEventFilter(this);
}

void frmMain::layOut()
{
    // Dialog units: the layout follows the font's height, and grows further only where a text needs it.
    double scale = double(fontMetrics().height()) / DesignFontHeight;
    // Each try widens the scale by 2%; after 80 tries it is about 4.9 times the font-based start
    // (1.02^80 ≈ 4.88), and if the texts still do not fit, the last layout stays.
    for (int tries = 0; tries < 80; ++tries, scale *= 1.02) {
        place(windowLayout(scale, styleMargins(Frame1), styleMargins(Frame2)));
        // The check measures the controls as just placed, so place must come first.
        if (everyTextFits())
            return;
    }
}

void frmMain::place(const WindowLayout& layout)
{
    Frame1->setGeometry(layout.Frame1);
    Label1->setGeometry(layout.Label1);
    Label2->setGeometry(layout.Label2);
    Text1->setGeometry(layout.Text1);
    Frame2->setGeometry(layout.Frame2);
    txtResponse->setGeometry(layout.txtResponse);
    Command1->setGeometry(layout.Command1);
    // The window cannot be resized; its size comes from the layout alone.
    setFixedSize(layout.client);
}

bool frmMain::everyTextFits() const
{
    // Wrapping at the label's width with zero height yields the height the wrapped text needs.
    const QRect explanation =
        Label1->fontMetrics().boundingRect(QRect(0, 0, Label1->width(), 0), Qt::TextWordWrap, Label1->text());
    // Both captions must fit, since the caption changes without a new layout.
    const auto fitsButton = [this](const QString& caption) {
        const QSize needed = buttonSizeFor(Command1, caption);
        return needed.width() <= Command1->width() && needed.height() <= Command1->height();
    };
    return explanation.width() <= Label1->width() && explanation.height() <= Label1->height() &&
           Label2->fontMetrics().horizontalAdvance(Label2->text()) <= Label2->width() &&
           Label2->fontMetrics().height() <= Label2->height() && Text1->minimumSizeHint().height() <= Text1->height() &&
           titleFits(Frame1) && titleFits(Frame2) && fitsButton(toQString(texts::SendCaption)) &&
           fitsButton(toQString(texts::DoneCaption));
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    // A control's own font arrives after the window is polished, so its FontChange must lay the
    // window out again.
    if (event->type() == QEvent::FontChange)
        layOut();
    return QWidget::eventFilter(watched, event);
}

void frmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Font or style changes can reach the window before createControls has run; Command1, made
    // last, shows the controls exist.
    const bool controlsMade = Command1 != nullptr;
    if (controlsMade && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        layOut();
}

void frmMain::Form_Load()
{
    ensurePolished(); // a style sheet may give the window another font
    winId();          // the platform window knows its frame only once it exists
    const QRect screen = this->screen()->geometry();
    const QRect frame = frameGeometry();
    // The outer frame, title bar included, is centred: a 1920×1080 screen and a 400×300 frame give
    // 760,390 from the screen's corner.
    const Position centred = centredPosition(screen.width(), screen.height(), frame.width(), frame.height());
    move(screen.x() + centred.left, screen.y() + centred.top);
    Text1->setText(QString());
    show();
    Text1->setFocus();
}

void frmMain::Command1_Click()
{
    // Once the caption is no longer the send caption, a click closes the window.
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
    // The scope guard restores the cursor even when the send throws.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    const std::string host = registrationHost_.toStdString();
    ::SendRegistration(*this, Http1, toU16String(registrationHost_), registrationUrl(host, REGISTRATION_SCHEME));
}

void frmMain::closeEvent(QCloseEvent* event)
{
    int Cancel = 0;
    // A close from the title bar or system menu arrives spontaneous; close() from the button does
    // not.
    Form_QueryUnload(Cancel, event->spontaneous() ? FromControlMenu : FromCode);
    if (Cancel != 0)
        event->ignore();
    else
        event->accept();
}

void frmMain::Form_QueryUnload(int& Cancel, int /*UnloadMode*/)
{
    // Only an exchange in progress blocks closing, whatever asked for it.
    if (Http1.busy())
        Cancel = 1;
}

std::u16string frmMain::emailText() const { return toU16String(Text1->text()); }
// Returns the status box's stored text with its "\r\n" separators, not the wrapped text it shows.
std::u16string frmMain::statusText() const { return toU16String(txtResponse->text()); }
void frmMain::setStatusText(std::u16string_view text) { txtResponse->setText(toQString(text)); }
void frmMain::setSendCaption(std::u16string_view caption) { Command1->setText(toQString(caption)); }
