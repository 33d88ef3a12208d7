// The system's record of a process, read by its id without a handle to it: the path of
// its executable; and the system's process list, with each process's session. Neither
// needs a handle: for a process that refuses to be opened.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The device behind each drive letter, A: to Z:, as QueryDosDeviceW names it (its first
// target); empty for a letter not in use.
struct DriveDevices {
    std::array<std::wstring, 26> devices;
    bool read = false; // filled at least once
};

// Fills every letter from QueryDosDeviceW.
void ReadDriveDevices(DriveDevices& drives);

// The shape of ReadDriveDevices; tests hand in devices of their own.
using DriveDeviceReader = void (*)(DriveDevices& drives);

// The Win32 form of a native image name: \??\X:\... without its prefix; \??\UNC\,
// \Device\Mup\ and \Device\LanmanRedirector\ names as \\server\share\...; any other
// \Device\ name under the first letter, A to Z, whose device is its prefix up to a
// separator, in any letter case, a letter of a subst drive (a \??\ target) left out.
// The devices are read on first need, and once more when a name matches none of them (a
// drive attached since). Empty for anything else: a volume mounted in a folder has no letter.
std::wstring Win32PathFromNative(std::wstring_view native, DriveDevices& drives, DriveDeviceReader read);

// The image path of the process with this id in the Win32 form, from the system's record
// (NtQuerySystemInformation, SystemProcessIdInformation); empty when it gives none, when
// the process ended before the answer, or where the system keeps no such record (after
// the first such answer it is not asked again). held, when given, says whether a handle
// of SYNCHRONIZE access held the process across the query; without one the id may have
// passed to a new process meanwhile.
std::wstring ReadImagePathById(DWORD processId, bool* held = nullptr);

// A UNICODE_STRING: lengths in bytes, the text without a terminator.
struct CountedText {
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
};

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

// The ids of the processes in this process's session, from the system's process list,
// which needs no handle to any of them; empty when the list cannot be read.
std::vector<DWORD> ProcessesInOwnSession();
