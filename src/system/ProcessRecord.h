// The system's record of a process, read by its id without a handle to it: the path of
// its executable, for a process that refuses to be opened.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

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

// The information class asked for; it is not in the SDK's or MinGW's headers by name.
constexpr ULONG SYSTEM_PROCESS_ID_INFORMATION_CLASS = 88;
