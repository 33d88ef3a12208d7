// Another process's handle count and private commit, as the system's process list
// gives them: under Wine GetProcessHandleCount and GetGuiResources answer 0 and
// PROCESS_MEMORY_COUNTERS_EX.PrivateUsage reads 0, while this list has real figures.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>

struct ProcessCounters {
    unsigned long handles = 0;
    std::size_t privateCommitBytes = 0; // PagefileUsage
    std::size_t workingSetBytes = 0;
};

// The process's counters; none when the list cannot be read or does not hold it.
std::optional<ProcessCounters> ReadProcessCounters(DWORD processId);
