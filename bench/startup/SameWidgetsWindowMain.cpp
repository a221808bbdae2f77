// The floor for start-up: a plain Qt window with the program's widgets (two group boxes, two labels, a line
// edit, a read-only multi-line box and a push button) in the program's font, texts and places, and nothing of
// the program's own: no icon, no accessible texts, no status box logic, no HTTP exchange.
#include "bench/startup/ReportWhenShown.h"
#include "qt/QtText.h"
#include "registration/ControlTable.h"
#include "registration/UserTexts.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace {

QRect toPixels(controls::Twips t)
{
    using controls::toPixels;
    return {toPixels(t.left, 96), toPixels(t.top, 96), toPixels(t.width, 96), toPixels(t.height, 96)};
}

template <typename Widget>
Widget* placed(Widget* widget, controls::Twips where)
{
    widget->setGeometry(toPixels(where));
    return widget;
}

void addWidgets(QWidget& window)
{
    auto* emailFrame = placed(new QGroupBox(toQString(texts::EmailFrame), &window), controls::Frame1);
    auto* explanation = placed(new QLabel(toQString(texts::Explanation), emailFrame), controls::Label1);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placed(new QLabel(toQString(texts::EmailLabel), emailFrame), controls::Label2);
    placed(new QLineEdit(emailFrame), controls::Text1)->setFocus();
    placed(new QGroupBox(toQString(texts::StatusFrame), &window), controls::Frame2);
    auto* status = placed(new QPlainTextEdit(&window), controls::txtResponse);
    status->setReadOnly(true);
    status->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    status->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    status->raise();
    placed(new QPushButton(toQString(texts::SendCaption), &window), controls::Command1)->setDefault(true);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(toQString(texts::Title));
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setPixelSize(10);
    window.setFont(font);
    window.setFixedSize(toPixels(controls::ClientArea).size());
    addWidgets(window);
    reportWhenShown(window);
    window.show();
    return app.exec();
}
