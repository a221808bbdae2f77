// Start-up: from CreateProcess until the window has been painted, and the peak working set then, of the
// program's window against its floor, a window with the same controls themed as the program has them (common
// controls 6, which a Windows user expects); for information also against a bare window of the same size and
// the controls window unthemed. The four are started in turns.
#include "bench/win32/WindowsFigures.h"

#include "bench/support/FigureTable.h"
#include "bench/support/Median.h"

#include <windows.h>

#include <psapi.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Start {
    double ms = 0;
    double peakMiB = 0;
};

constexpr DWORD ShownLimitMs = 3 * 60 * 1000;

// Under Wine a program started at once after the last one ended may wait for the display, which is still
// taking down the last one's window; a pause between starts keeps that wait out of the figures.
constexpr DWORD PauseBetweenStartsMs = 200;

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
        throw std::runtime_error("cannot start " + program.string() + ": error " + std::to_string(GetLastError()));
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

void printStartupFigures(const StartupPrograms& programs, int runs)
{
    const std::filesystem::path started[] = {programs.ours, programs.themedControls, programs.bare,
                                             programs.unthemedControls};
    constexpr std::size_t count = std::size(started);
    std::vector<double> ms[count], miB[count];
    for (const std::filesystem::path& program : started)
        startOnce(program); // the first start of each fills Wine's caches
    for (int run = 0; run < runs; ++run)
        for (std::size_t i = 0; i < count; ++i) {
            Sleep(PauseBetweenStartsMs);
            const Start start = startOnce(started[i]);
            ms[i].push_back(start.ms);
            miB[i].push_back(start.peakMiB);
        }
    const double ours = median(ms[0]), oursMiB = median(miB[0]);
    printFigureRow(windowsRow("start-up vs themed controls window (ms, median)"), ours, median(ms[1]), "<= 1.05");
    printFigureRow(windowsRow("peak working set vs the same (MiB, median)"), oursMiB, median(miB[1]), "<= 1.05");
    printFigureRow("  bare window (ms)", ours, median(ms[2]), "(information)");
    printFigureRow("  bare window (MiB)", oursMiB, median(miB[2]), "(information)");
    printFigureRow("  unthemed controls window (ms)", ours, median(ms[3]), "(information)");
    printFigureRow("  unthemed controls window (MiB)", oursMiB, median(miB[3]), "(information)");
}
