#pragma once

#include <optional>

// The process' own figures, as Prometheus' process_ metrics name them, read from /proc/self: nothing for a
// figure that could not be read.
struct ProcessFigures {
    std::optional<double> residentMemoryBytes;
    std::optional<double> virtualMemoryBytes;
    std::optional<double> openDescriptors;
    std::optional<double> mostDescriptors;
    std::optional<double> cpuSeconds;
    std::optional<double> startTimeSeconds; // since the Unix epoch
};

ProcessFigures processFigures();
