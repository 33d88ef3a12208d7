// Time on the performance counter and the ranks of timed samples: one meaning of p50
// and p99 for the tests and both benchmarks.
#pragma once

#include <windows.h>

#include <vector>

// The performance counter now.
LARGE_INTEGER CounterNow();
// Milliseconds, with a fraction, from one counter reading to a later one.
double MillisecondsBetween(LARGE_INTEGER from, LARGE_INTEGER to);

// Elapsed time since construction (or the last Restart), in milliseconds with a fraction.
class Stopwatch {
public:
    Stopwatch() : start(CounterNow()) {}
    void Restart() { start = CounterNow(); }
    double ElapsedMs() const { return MillisecondsBetween(start, CounterNow()); }

private:
    LARGE_INTEGER start;
};

// The nearest-rank percentile: the smallest sample that at least this share of all
// samples (0 to 1) is at or below; share 0 is the smallest. 0 when there are none.
double Percentile(std::vector<double> samples, double share);
// Percentile 0.5: of an even count, the lower of the two middle samples.
double Median(const std::vector<double>& samples);

// The gaps between consecutive times (milliseconds), in order.
std::vector<double> Intervals(const std::vector<double>& times);
