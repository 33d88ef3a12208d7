// Counter time and percentiles; see Timing.h.
#include "Timing.h"

#include <algorithm>
#include <cmath>

LARGE_INTEGER CounterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

double MillisecondsBetween(LARGE_INTEGER from, LARGE_INTEGER to)
{
    // The frequency is fixed at boot, so it is read once.
    static const double ticksPerMs = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    return static_cast<double>(to.QuadPart - from.QuadPart) / ticksPerMs;
}

double Percentile(std::vector<double> samples, double share)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // Less a hair, so a product such as 0.99 * 500 that lands just above 495 stays 495.
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(samples.size()) - 1e-9));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

double Median(const std::vector<double>& samples)
{
    return Percentile(samples, 0.5);
}

std::vector<double> Intervals(const std::vector<double>& times)
{
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    return gaps;
}
