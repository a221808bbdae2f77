// The Windows rows of bench/run, run under Wine: windows_bench [RUNS]. The start-up programs lie beside it.
#include "bench/win32/WindowsFigures.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

std::filesystem::path besideThisProgram(const wchar_t* name)
{
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / name;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    try {
        printStartupFigures(besideThisProgram(L"bench_our_window.exe"), besideThisProgram(L"bench_bare_window.exe"),
                            runs);
        printSendFigures(runs);
        printReplyShownFigures(3);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "windows_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
