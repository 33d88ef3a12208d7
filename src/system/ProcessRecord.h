// The system's record of a process, read by its id without a handle to it: the path of
// its executable, for a process that refuses to be opened. And the system's process list,
// which needs no handle either; only the tests' counters read it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

// Whether the record's reader holds the process across its query.
enum class RecordHold {
    Synchronize, // a handle of SYNCHRONIZE access where the process grants it, to tell that it still runs
    Nothing,     // no handle at all: a caller that checks the id's owner again itself, and opens
                 // nothing more on a guarded game
};

// The shape of NtQuerySystemInformation; tests hand in stand-ins.
using SystemInformationQuery = LONG(NTAPI*)(ULONG infoClass, PVOID buffer, ULONG bufferBytes, PULONG neededBytes);

// The record by id as one system gives it: the query to ask, and whether that system has
// said it keeps no such record (Wine 8), after which it is not asked again.
struct SystemRecord {
    std::atomic<SystemInformationQuery> query{nullptr};
    std::atomic<bool> missing{false};
};

// The image path of the process with this id in the Win32 form (NativePath.h), from the
// record (NtQuerySystemInformation, SystemProcessIdInformation) that record's query gives;
// empty when it gives none, when the process ended before the answer, or when the system
// keeps no such record: that answer is kept in the record's missing. held, when given,
// says whether a handle of SYNCHRONIZE access held the process across the query; without
// one the id may have passed to a new process meanwhile.
std::wstring ReadImagePathById(DWORD processId, RecordHold hold, SystemRecord& record, bool* held = nullptr);

// The same from this system's record, ntdll's function looked up on first need.
std::wstring ReadImagePathById(DWORD processId, RecordHold hold = RecordHold::Synchronize, bool* held = nullptr);

// A UNICODE_STRING: lengths in bytes, the text without a terminator.
struct CountedText {
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
};

// What SystemProcessIdInformation reads and writes; the caller gives the text's buffer.
struct ProcessIdInformation {
    HANDLE processId;
    CountedText imageName;
};
#ifdef _WIN64
static_assert(sizeof(ProcessIdInformation) == 24, "the layout ntdll reads for SystemProcessIdInformation");
#endif

// The information classes asked for; neither is in the SDK's or MinGW's headers by name.
constexpr ULONG SYSTEM_PROCESS_INFORMATION_CLASS = 5;
constexpr ULONG SYSTEM_PROCESS_ID_INFORMATION_CLASS = 88;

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

// The system's process list, which needs no handle to any process; empty when it cannot
// be read.
std::vector<BYTE> ReadSystemProcessList();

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
inline DWORD ProcessIdOf(const SystemProcessEntry& entry)
{
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.uniqueProcessId));
}
