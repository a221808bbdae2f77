#include "win32/Program.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

// The program as the tests drive it: the same window, talking to the registration server whose host the test
// names on the command line, over http unless a second argument names another scheme ("https").
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring host = arguments != nullptr && count > 1 ? arguments[1] : L"";
    const std::wstring scheme = arguments != nullptr && count > 2 ? arguments[2] : L"http";
    LocalFree(arguments);
    return runProgram(std::u16string(host.begin(), host.end()), std::string(scheme.begin(), scheme.end()));
}
