#pragma once

// Makes Qt scale the window through its fonts' resolution rather than by drawing its pixels larger, before the
// application starts. Asked for a scale (QT_SCALE_FACTOR, or a high-DPI X screen through Xft.dpi), Qt 6 draws
// every pixel larger but tells assistive technology over AT-SPI where its objects are in unscaled pixels, so a
// magnifier or a screen reader that follows focus points at the wrong place. The window follows its font (its
// layout grows with the font's height), so at the larger resolution it is drawn as large, and every place told
// is where it is drawn. Leaves Qt alone where the user chose high-DPI scaling (QT_ENABLE_HIGHDPI_SCALING) and
// on Wayland, which tells no screen positions at all.
void scaleThroughFont();
