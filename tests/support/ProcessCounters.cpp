// Reads the system's process list, asked of ntdll here as the program asks it for the
// record by id; see ProcessCounters.h.
#include "ProcessCounters.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "system/ProcessRecord.h"

namespace {

// The information class of the list; it is not in the SDK's or MinGW's headers by name.
constexpr ULONG SYSTEM_PROCESS_INFORMATION_CLASS = 5;
constexpr LONG INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004L);

// One entry of the system's process list (SystemProcessInformation), as ntdll lays it
// out for 32-bit and 64-bit processes alike. Written out here: the SDK's and MinGW's
// winternl.h hide different parts of it.
struct SystemProcessEntry {
    ULONG nextEntryOffset; // 0 in the last entry
    ULONG numberOfThreads;
    LARGE_INTEGER reserved[3];
    LARGE_INTEGER createTime;
    LARGE_INTEGER userTime;   // 100-ns units
    LARGE_INTEGER kernelTime; // 100-ns units
    CountedText imageName;
    LONG basePriority;
    HANDLE uniqueProcessId;
    HANDLE inheritedFromUniqueProcessId;
    ULONG handleCount;
    ULONG sessionId;
    ULONG_PTR uniqueProcessKey;
    SIZE_T peakVirtualSize;
    SIZE_T virtualSize;
    ULONG pageFaultCount;
    SIZE_T peakWorkingSetSize;
    SIZE_T workingSetSize;
    SIZE_T quotaPeakPagedPoolUsage;
    SIZE_T quotaPagedPoolUsage;
    SIZE_T quotaPeakNonPagedPoolUsage;
    SIZE_T quotaNonPagedPoolUsage;
    SIZE_T pagefileUsage;
    SIZE_T peakPagefileUsage;
    SIZE_T privatePageCount;
};
#ifdef _WIN64
// Where ntdll puts each field read, in the 64-bit layout of SYSTEM_PROCESS_INFORMATION.
static_assert(offsetof(SystemProcessEntry, nextEntryOffset) == 0);
static_assert(offsetof(SystemProcessEntry, userTime) == 0x28);
static_assert(offsetof(SystemProcessEntry, kernelTime) == 0x30);
static_assert(offsetof(SystemProcessEntry, uniqueProcessId) == 0x50);
static_assert(offsetof(SystemProcessEntry, handleCount) == 0x60);
static_assert(offsetof(SystemProcessEntry, workingSetSize) == 0x90);
static_assert(offsetof(SystemProcessEntry, pagefileUsage) == 0xB8);
static_assert(sizeof(SystemProcessEntry) == 0xD0, "the part of the entry defined here");
#endif

// ntdll's NtQuerySystemInformation, looked up by name as the program looks it up.
SystemInformationQuery FindQuery()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Through void*: FARPROC's own signature is not the function's.
    return ntdll ? reinterpret_cast<SystemInformationQuery>(
                       reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                 : nullptr;
}

// The system's process list, which needs no handle to any process; empty when it cannot
// be read.
std::vector<BYTE> ReadSystemProcessList()
{
    std::vector<BYTE> list;
    const SystemInformationQuery ask = FindQuery();
    if (!ask)
        return list;
    // It grows between two calls while processes start, so ask until it fits.
    list.resize(std::size_t{256} * 1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status =
            ask(SYSTEM_PROCESS_INFORMATION_CLASS, list.data(), static_cast<ULONG>(list.size()), &needed);
        if (status >= 0)
            return list;
        if (status != INFO_LENGTH_MISMATCH)
            break;
        list.resize(std::max<std::size_t>(list.size() * 2, std::size_t{needed} + std::size_t{64} * 1024));
    }
    list.clear();
    return list;
}

// Calls visit with each entry of such a list, in its order.
template <typename Visit>
void ForEachProcessEntry(const std::vector<BYTE>& list, Visit visit)
{
    for (std::size_t offset = 0; offset + sizeof(SystemProcessEntry) <= list.size();) {
        const auto* entry = reinterpret_cast<const SystemProcessEntry*>(list.data() + offset);
        visit(*entry);
        if (entry->nextEntryOffset == 0)
            break;
        offset += entry->nextEntryOffset;
    }
}

// A process id as the list gives it.
DWORD ProcessIdOf(const SystemProcessEntry& entry)
{
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.uniqueProcessId));
}

} // namespace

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
