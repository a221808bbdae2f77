#pragma once

class QWidget;

// Once `window` has been painted for the first time, writes "shown <ns>" to standard output, where <ns> is
// CLOCK_MONOTONIC in nanoseconds, and ends the event loop. Call it before the window is shown.
void reportWhenShown(QWidget& window);
