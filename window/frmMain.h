#pragma once

// The window kept its old include path; it lives with the Qt front end.
#include "qt/frmMain.h"
