// Another process's handle count, private commit and CPU time, as the system's process
// list gives them: under Wine GetProcessHandleCount and GetGuiResources answer 0,
// PROCESS_MEMORY_COUNTERS_EX.PrivateUsage reads 0 and GetProcessTimes reads zero for
// another process, while this list has real figures.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>

struct ProcessCounters {
    unsigned long handles = 0;
    std::size_t privateCommitBytes = 0; // PagefileUsage
    std::size_t workingSetBytes = 0;
    double cpuMs = 0; // user plus kernel time; Wine counts it in 10 ms steps
};

// The process's counters; none when the list cannot be read or does not hold it.
std::optional<ProcessCounters> ReadProcessCounters(DWORD processId);
