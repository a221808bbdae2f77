#pragma once

#include <vector>

// The middle value, or the mean of the two middle ones when the count is even; 0 for no values.
double median(std::vector<double> values);
