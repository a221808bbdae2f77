#include "win32/Program.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

// The program as the tests drive it: the same window, talking to the registration server whose host the test
// names on the command line.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring host = arguments != nullptr && count > 1 ? arguments[1] : L"";
    LocalFree(arguments);
    return runProgram(std::u16string(host.begin(), host.end()), "http");
}
