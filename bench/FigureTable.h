#pragma once

#include <string>

// The one table bench/run prints: figure, ours, floor, ratio (ours / floor), target.
void printFigureHeader();
void printFigureRow(const std::string& figure, double ours, double floor, const std::string& target);
