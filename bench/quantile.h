#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The q-quantile of values, interpolated between neighbours: 0 the least, 0.5 the median, 1 the
// greatest. Every benchmark reports its pairs through it, so that their medians and spreads
// are taken alike.
inline double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const auto low = std::size_t(at);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}
