/*
 * Starts the program with REGISTRATION_HOST converted from UTF-8 and REGISTRATION_SCHEME.
 */
#include "registration/Utf16.h"
#include "win32/Program.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return runProgram(fromUtf8(REGISTRATION_HOST), REGISTRATION_SCHEME);
}
