// Reads the system's process list through ntdll; see ProcessCounters.h.
#include "ProcessCounters.h"

#include <algorithm>
#include <vector>

namespace {

// One entry of the list, as ntdll lays it out for 32-bit and 64-bit processes alike.
// Written out here: the SDK's and MinGW's winternl.h hide different parts of it.
struct ProcessEntry {
    ULONG nextEntryOffset;
    ULONG numberOfThreads;
    LARGE_INTEGER reserved[3];
    LARGE_INTEGER createTime;
    LARGE_INTEGER userTime;
    LARGE_INTEGER kernelTime;
    struct {
        USHORT length;
        USHORT maximumLength;
        PWSTR buffer;
    } imageName;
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

using QuerySystemInformation = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

constexpr ULONG SYSTEM_PROCESS_INFORMATION_CLASS = 5;
constexpr LONG INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004L);

// Looked up at run time: the import library of ntdll is not among those this project links.
QuerySystemInformation FindQuery()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return nullptr;
    // Through void*: FARPROC's own signature is not the function's.
    return reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
}

// The whole list; it grows between two calls when processes start, so ask until it fits.
std::vector<BYTE> ReadProcessList()
{
    static const QuerySystemInformation query = FindQuery();
    if (!query)
        return {};
    std::vector<BYTE> buffer(std::size_t{256} * 1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status =
            query(SYSTEM_PROCESS_INFORMATION_CLASS, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status >= 0)
            return buffer;
        if (status != INFO_LENGTH_MISMATCH)
            return {};
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 64 * 1024));
    }
    return {};
}

} // namespace

std::optional<ProcessCounters> ReadProcessCounters(DWORD processId)
{
    const std::vector<BYTE> list = ReadProcessList();
    for (std::size_t offset = 0; offset < list.size();) {
        const auto* entry = reinterpret_cast<const ProcessEntry*>(list.data() + offset);
        if (reinterpret_cast<ULONG_PTR>(entry->uniqueProcessId) == processId) {
            ProcessCounters counters;
            counters.handles = entry->handleCount;
            counters.privateCommitBytes = entry->pagefileUsage;
            counters.workingSetBytes = entry->workingSetSize;
            // 100-ns units.
            counters.cpuMs = static_cast<double>(entry->userTime.QuadPart + entry->kernelTime.QuadPart) / 10000.0;
            return counters;
        }
        if (entry->nextEntryOffset == 0)
            break;
        offset += entry->nextEntryOffset;
    }
    return std::nullopt;
}
