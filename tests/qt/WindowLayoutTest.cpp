#include "tests/support/qt/WindowDriver.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

using namespace Qt::StringLiterals;

void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace {

// The font the platform gave the application, before any test changed it.
const QFont& usualFont()
{
    static const QFont font = QApplication::font();
    return font;
}

// The desktop's font as its settings give it to every program: the application's font, here that one at
// `points`, or the usual one for 0.
QFont desktopFont(int points)
{
    QFont font = usualFont();
    if (points > 0)
        font.setPointSize(points);
    return font;
}

// A size given to every widget by a style sheet (Qt's -stylesheet option) instead; 0 for none.
constexpr int StyleSheetPoints = 14;

struct GroupBoxOption : QGroupBox {
    using QGroupBox::initStyleOption;
};

// Where the style draws a group box's title, in the window's coordinates.
QRect titleRect(const QGroupBox* box)
{
    QStyleOptionGroupBox option;
    (box->*&GroupBoxOption::initStyleOption)(&option);
    const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    return title.translated(box->pos());
}

// What the style keeps inside a group box's frame lines, below its title, in the window's coordinates.
QRect contentsRect(const QGroupBox* box) { return box->contentsRect().translated(box->pos()); }

QRect inWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

::testing::AssertionResult inside(const char* what, const char* within, const QRect& rect, const QRect& room)
{
    if (room.contains(rect))
        return ::testing::AssertionSuccess();
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    return ::testing::AssertionFailure() << what << " at " << text(rect) << " is not inside " << within << " at "
                                         << text(room);
}

// The window in one of the styles a desktop gives Qt programs, at one desktop font size (0: the usual one;
// -StyleSheetPoints: the usual one, and a style sheet's for every widget).
// Qt 6 programs get Fusion on Debian's GNOME and KDE Plasma desktops alike (Plasma's own style is for Qt 5);
// Windows is the other style Qt itself carries.
class WindowLayout : public testing::TestWithParam<std::tuple<QString, int>> {
protected:
    void SetUp() override
    {
        QStyle* style = QStyleFactory::create(std::get<0>(GetParam()));
        if (style == nullptr)
            GTEST_SKIP() << "no such style here";
        QApplication::setStyle(style);
        const int points = std::get<1>(GetParam());
        if (points == -StyleSheetPoints)
            qApp->setStyleSheet(u"* { font-size: %1pt; }"_s.arg(StyleSheetPoints));
        QApplication::setFont(desktopFont(std::max(points, 0)));
        window_.emplace(u"127.0.0.1:1"_s);
    }
    void TearDown() override
    {
        window_.reset();
        qApp->setStyleSheet(QString());
        QApplication::setFont(usualFont());
    }

    template <typename Control>
    Control* control(const char* name) const
    {
        return window_->control<Control>(name);
    }

    std::optional<WindowDriver> window_;
};

TEST_P(WindowLayout, EveryControlStandsInsideItsFrameClearOfItsLinesAndTitle)
{
    const auto* Frame1 = control<QGroupBox>("Frame1");
    const auto* Frame2 = control<QGroupBox>("Frame2");
    const QRect client = window_->form().rect();
    for (const char* name : {"Label1", "Label2", "Text1"})
        EXPECT_PRED_FORMAT2(inside, inWindow(control<QWidget>(name)), contentsRect(Frame1)) << name;
    EXPECT_PRED_FORMAT2(inside, inWindow(control<QWidget>("txtResponse")), contentsRect(Frame2));
    for (const QGroupBox* frame : {Frame1, Frame2}) {
        EXPECT_PRED_FORMAT2(inside, frame->geometry(), client) << frame->title().toStdString();
        EXPECT_PRED_FORMAT2(inside, titleRect(frame), frame->geometry()) << frame->title().toStdString();
        EXPECT_LE(titleRect(frame).bottom(), contentsRect(frame).top()) << frame->title().toStdString();
        EXPECT_GE(titleRect(frame).width(), frame->fontMetrics().boundingRect(frame->title()).width())
            << frame->title().toStdString();
    }
    EXPECT_FALSE(Frame1->geometry().intersects(Frame2->geometry()));
    const QRect button = control<QPushButton>("Command1")->geometry();
    EXPECT_PRED_FORMAT2(inside, button, client);
    EXPECT_FALSE(button.intersects(Frame1->geometry()) || button.intersects(Frame2->geometry()));
}

TEST_P(WindowLayout, EveryTextIsShownWhole)
{
    const auto* Label1 = control<QLabel>("Label1");
    const QRect explanation =
        Label1->fontMetrics().boundingRect(QRect(0, 0, Label1->width(), 0), Qt::TextWordWrap, Label1->text());
    EXPECT_LE(explanation.width(), Label1->width());
    EXPECT_LE(explanation.height(), Label1->height());
    const auto* Label2 = control<QLabel>("Label2");
    EXPECT_LE(Label2->fontMetrics().horizontalAdvance(Label2->text()), Label2->width());
    EXPECT_LE(Label2->fontMetrics().height(), Label2->height());
    EXPECT_LE(window_->email()->minimumSizeHint().height(), window_->email()->height());
    for (const QString& caption : {u"Skicka!"_s, u"Ok"_s}) {
        window_->button()->setText(caption);
        EXPECT_LE(window_->button()->minimumSizeHint().width(), window_->button()->width()) << caption.toStdString();
        EXPECT_LE(window_->button()->minimumSizeHint().height(), window_->button()->height()) << caption.toStdString();
    }
}

TEST_P(WindowLayout, GrowsWithTheDesktopFont)
{
    if (std::get<1>(GetParam()) < 0)
        GTEST_SKIP() << "the style sheet's font is not the desktop's";
    EXPECT_EQ(window_->form().font(), desktopFont(std::get<1>(GetParam())));
    const QSize usual = window_->form().size();
    const int usualHeight = window_->form().fontMetrics().height();
    QApplication::setFont(desktopFont(20));
    WindowDriver larger(u"127.0.0.1:1"_s);
    const double fontGrowth = double(larger.form().fontMetrics().height()) / usualHeight;
    EXPECT_GE(larger.form().width(), usual.width() * fontGrowth * 0.95);
    EXPECT_GE(larger.form().height(), usual.height() * fontGrowth * 0.95);
}

std::string styleAndFont(const testing::TestParamInfo<std::tuple<QString, int>>& info)
{
    const int points = std::get<1>(info.param);
    const std::string font = points == 0  ? "UsualFont"
                             : points < 0 ? "StyleSheetFont" + std::to_string(-points) + "pt"
                                          : "Font" + std::to_string(points) + "pt";
    return std::get<0>(info.param).toStdString() + font;
}

INSTANTIATE_TEST_SUITE_P(Styles, WindowLayout,
                         testing::Combine(testing::Values(u"Fusion"_s, u"Windows"_s),
                                          testing::Values(0, 14, -StyleSheetPoints)),
                         styleAndFont);

} // namespace
