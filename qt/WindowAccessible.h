#pragma once

// Has assistive technology told of the program's window as a window (a frame, named by its title), where Qt
// would tell of a plain widget without a role of its own.
void announceWindowAsWindow();
