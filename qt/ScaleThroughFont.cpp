/*
 * Decides whether Qt runs on X11, from QT_QPA_PLATFORM when it is set, else from the session type
 * and DISPLAY. On X11 it turns off high-DPI scaling and folds QT_SCALE_FACTOR into QT_FONT_DPI.
 */
#include "qt/ScaleThroughFont.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cmath>

namespace {

bool onX11()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform.startsWith("xcb");
    return qgetenv("XDG_SESSION_TYPE") != "wayland" && qEnvironmentVariableIsSet("DISPLAY");
}

} // namespace

void scaleThroughFont()
{
    if (qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING") || !onX11())
        return;
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    bool given = false;
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&given);
    if (!given || factor <= 0)
        return;
    bool set = false;
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI", &set);
    // The font resolution defaults to 96; e.g. a factor of 1.5 gives 144.
    qputenv("QT_FONT_DPI", QByteArray::number(std::lround((set && dpi > 0 ? dpi : 96) * factor)));
    qunsetenv("QT_SCALE_FACTOR");
}
