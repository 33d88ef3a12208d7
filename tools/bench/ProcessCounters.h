// Another process's CPU time and memory, from the system's process list: under Wine,
// GetProcessTimes and the private bytes of GetProcessMemoryInfo read zero for another process.
#pragma once

#include <windows.h>

#include <string>

struct ProcessCounters {
    bool found = false;
    double cpuMs = 0; // user plus kernel time
    SIZE_T workingSetBytes = 0;
    SIZE_T privateBytes = 0; // private commit
};

ProcessCounters ReadProcessCounters(DWORD processId);

// Under Wine, the run time of the Linux process whose command line holds `mark` (a path
// no other process has), summed over its threads from /proc, in nanosecond steps: the
// process list's CPU time comes in 10 ms samples, coarse for a program that idles.
// Negative when there is no such process or no /proc (on Windows).
double LinuxCpuMs(const std::wstring& mark);
