#pragma once

#include <QMargins>
#include <QSize>
#include <QString>

class QGroupBox;
class QPushButton;

// What the window's style draws around a control's contents, asked of the style itself.

// The room between a group box's edges and its contents: its title and frame lines, and a margin inside them.
QMargins styleMargins(const QGroupBox* box);
// Whether the group box shows its whole title.
bool titleFits(const QGroupBox* box);
// The size `button` needs to show `caption` whole, in its own font and style.
QSize buttonSizeFor(const QPushButton* button, const QString& caption);
