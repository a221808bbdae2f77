#pragma once

#include <fstream>
#include <string>
#include <vector>

// The lines of a file, without their line breaks; none when it cannot be read.
inline std::vector<std::string> linesOf(const std::string& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
