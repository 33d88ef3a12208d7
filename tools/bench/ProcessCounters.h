// Another process's CPU time and memory, from the system's process list: under Wine,
// GetProcessTimes and the private bytes of GetProcessMemoryInfo read zero for another process.
#pragma once

#include <windows.h>

struct ProcessCounters {
    bool found = false;
    double cpuMs = 0;           // user plus kernel time
    SIZE_T workingSetBytes = 0;
    SIZE_T privateBytes = 0;    // private commit
};

ProcessCounters ReadProcessCounters(DWORD processId);
