#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where the window's controls stand in pixels. The control table's twips grow in proportion with the font's
// height, as dialog units do, and each group box grows by what its style needs around its contents: a Qt
// style draws a group box's title above its frame line, where the table has the title on the line.
struct WindowLayout {
    QSize client;
    QRect Frame1, Label1, Label2, Text1; // the last three relative to Frame1
    QRect Frame2, txtResponse, Command1;
};

// The height of a line of the font the control table was drawn for, at 96 dpi: 15 twips to the pixel then.
inline constexpr int DesignFontHeight = 13;

// The layout at `scale` times the designed size (a font's height against DesignFontHeight), with `frame1` and
// `frame2` the room each group box's style keeps between its edges and its contents.
WindowLayout windowLayout(double scale, QMargins frame1, QMargins frame2);
