// Start-up: from CreateProcess until the window has been painted, and the peak working set then, of the
// program's window, of a bare window of the same size and of that window with the program's controls, started
// in turns.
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

void printStartupFigures(const std::filesystem::path& ourWindow, const std::filesystem::path& bareWindow,
                         const std::filesystem::path& controlsWindow, int runs)
{
    const std::filesystem::path programs[] = {ourWindow, bareWindow, controlsWindow};
    std::vector<double> ms[3], miB[3];
    for (const std::filesystem::path& program : programs)
        startOnce(program); // the first start of each fills Wine's caches
    for (int run = 0; run < runs; ++run)
        for (int i = 0; i < 3; ++i) {
            const Start start = startOnce(programs[i]);
            ms[i].push_back(start.ms);
            miB[i].push_back(start.peakMiB);
        }
    const double ours = median(ms[0]), oursMiB = median(miB[0]);
    printFigureRow(windowsRow("start-up to window shown (ms, median)"), ours, median(ms[1]), "<= 1.20");
    printFigureRow(windowsRow("peak working set (MiB, median)"), oursMiB, median(miB[1]), "<= 1.20");
    printFigureRow("  floor: window with the same controls (ms)", ours, median(ms[2]), "(reference)");
    printFigureRow("  floor: window with the same controls (MiB)", oursMiB, median(miB[2]), "(reference)");
}
