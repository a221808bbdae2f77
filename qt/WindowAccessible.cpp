/*
 * Installs an accessibility factory that gives the widget whose class name is frmMain the Window
 * role; returning nullptr leaves every other object to Qt.
 */
#include "qt/WindowAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* windowInterface(const QString& className, QObject* object)
{
    if (className != QLatin1String("frmMain") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

} // namespace

void announceWindowAsWindow() { QAccessible::installFactory(windowInterface); }
