#include "bench/support/FigureTable.h"

#include <cmath>
#include <cstdio>

namespace {

std::string formatted(double value)
{
    if (!std::isfinite(value))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text,
                  value >= 100  ? "%.0f"
                  : value >= 10 ? "%.1f"
                  : value >= 1  ? "%.2f"
                                : "%.3f",
                  value);
    return text;
}

// The figure column fits the longest row name, the 32-bit Windows start-up row's; bench/run prints the header
// with the same widths.
void printLine(const std::string& figure, const std::string& ours, const std::string& floor, const std::string& ratio,
               const std::string& target)
{
    std::printf("%-64s %10s %10s %8s  %s\n", figure.c_str(), ours.c_str(), floor.c_str(), ratio.c_str(),
                target.c_str());
    std::fflush(stdout);
}

} // namespace

void printFigureHeader() { printLine("figure", "ours", "floor", "ratio", "target"); }

void printFigureRow(const std::string& figure, double ours, double floor, const std::string& target)
{
    printLine(figure, formatted(ours), formatted(floor), floor > 0 ? formatted(ours / floor) : "-", target);
}
