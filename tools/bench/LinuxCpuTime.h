// A Wine process's CPU time as Linux counts it: the system's process list counts it
// in 10 ms samples, coarse for a program that idles.
#pragma once

#include <string>

// Under Wine, the run time of the Linux process whose command line holds `mark` (a path
// no other process has), summed over its threads from /proc, in nanosecond steps.
// Negative when there is no such process or no /proc (on Windows).
double LinuxCpuMs(const std::wstring& mark);
