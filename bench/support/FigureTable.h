#pragma once

#include <string>

// The one table bench/run prints: figure, ours, floor, ratio (ours / floor), target. A figure that could not be
// measured (NAN) shows as "-".
void printFigureHeader();
void printFigureRow(const std::string& figure, double ours, double floor, const std::string& target);
