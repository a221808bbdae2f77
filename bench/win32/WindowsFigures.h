#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The Windows rows of the figure table, each printed beside its floor, measured in the same run.
struct StartupPrograms {
    std::filesystem::path ours;
    std::filesystem::path themedControls; // the floor
    std::filesystem::path bare;
    std::filesystem::path unthemedControls;
};
void printStartupFigures(const StartupPrograms& programs, int runs);
void printSendFigures(int runs);
void printReplyShownFigures(int runs);

// A row's name, saying which program it measures: the 64-bit one ("Windows: ...") or the 32-bit one.
inline std::string windowsRow(std::string_view what)
{
    return (sizeof(void*) == 4 ? "Windows 32-bit: " : "Windows: ") + std::string(what);
}
