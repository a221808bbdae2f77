#pragma once

#include <filesystem>

// The Windows rows of the figure table, each printed beside its floor, measured in the same run.
void printStartupFigures(const std::filesystem::path& ourWindow, const std::filesystem::path& bareWindow, int runs);
void printSendFigures(int runs);
void printReplyShownFigures(int runs);
