#pragma once

#include <windows.h>

// For the start-up figures: paints `window` with its controls now, then signals the event the measuring
// process named as this program's first argument, and handles messages until the process is ended.
int reportShownAndWait(HWND window);
