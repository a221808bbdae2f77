// Start-up: from CreateProcess until the window has been painted, and the peak working set then, of the
// program's window and of a bare window of the same size, started in turns.
#include "bench/win32/WindowsFigures.h"

#include "bench/FigureTable.h"
#include "bench/Median.h"

#include <windows.h>

#include <psapi.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Start {
    double ms = 0;
    double peakMiB = 0;
};

constexpr DWORD ShownLimitMs = 3 * 60 * 1000;

Start startOnce(const std::filesystem::path& program)
{
    static int started = 0;
    const std::wstring eventName =
        L"KundregistreringBenchShown" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++started);
    const HANDLE shown = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + eventName;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER frequency{}, begin{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        throw std::runtime_error("cannot start " + program.string());
    const HANDLE either[] = {shown, process.hProcess};
    const DWORD which = WaitForMultipleObjects(2, either, FALSE, ShownLimitMs);
    QueryPerformanceCounter(&end);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory);
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, ShownLimitMs);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(shown);
    if (which != WAIT_OBJECT_0)
        throw std::runtime_error(program.string() + " showed no window");
    return {double(end.QuadPart - begin.QuadPart) * 1000.0 / double(frequency.QuadPart),
            double(memory.PeakWorkingSetSize) / (1024.0 * 1024.0)};
}

} // namespace

void printStartupFigures(const std::filesystem::path& ourWindow, const std::filesystem::path& bareWindow, int runs)
{
    std::vector<double> ourMs, bareMs, ourMiB, bareMiB;
    startOnce(ourWindow); // the first start of each fills Wine's caches
    startOnce(bareWindow);
    for (int run = 0; run < runs; ++run) {
        const Start ours = startOnce(ourWindow);
        const Start bare = startOnce(bareWindow);
        ourMs.push_back(ours.ms);
        bareMs.push_back(bare.ms);
        ourMiB.push_back(ours.peakMiB);
        bareMiB.push_back(bare.peakMiB);
    }
    printFigureRow("Windows: start-up to window shown (ms, median)", median(ourMs), median(bareMs), "<= 1.20");
    printFigureRow("Windows: peak working set (MiB, median)", median(ourMiB), median(bareMiB), "<= 1.20");
}
