// Reads the system's process list as the program does; see ProcessCounters.h.
#include "ProcessCounters.h"

#include <vector>

#include "system/ProcessRecord.h"

std::optional<ProcessCounters> ReadProcessCounters(DWORD processId)
{
    std::optional<ProcessCounters> counters;
    ForEachProcessEntry(ReadSystemProcessList(), [&](const SystemProcessEntry& entry) {
        if (ProcessIdOf(entry) != processId)
            return;
        counters.emplace();
        counters->handles = entry.handleCount;
        counters->privateCommitBytes = entry.pagefileUsage;
        counters->workingSetBytes = entry.workingSetSize;
        // 100-ns units.
        counters->cpuMs = static_cast<double>(entry.userTime.QuadPart + entry.kernelTime.QuadPart) / 10000.0;
    });
    return counters;
}
