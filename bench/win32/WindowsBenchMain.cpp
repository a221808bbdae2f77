// The Windows rows of bench/run, run under Wine: windows_bench [RUNS [startup|send|reply...]], every group of rows
// unless some are named. The start-up programs lie beside it.
#include "bench/win32/WindowsFigures.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>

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
    const std::set<std::string> named(argv + std::min(argc, 2), argv + argc);
    const auto wanted = [&named](const char* rows) { return named.empty() || named.contains(rows); };
    try {
        if (wanted("startup"))
            printStartupFigures(
                {besideThisProgram(L"bench_our_window.exe"), besideThisProgram(L"bench_controls_window.exe"),
                 besideThisProgram(L"bench_bare_window.exe"), besideThisProgram(L"bench_unthemed_controls_window.exe")},
                runs);
        if (wanted("send"))
            printSendFigures(runs);
        if (wanted("reply"))
            printReplyShownFigures(3);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "windows_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
