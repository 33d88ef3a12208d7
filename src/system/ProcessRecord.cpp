// Reads a process's record by its id through ntdll, looked up at run time: the program
// imports nothing from ntdll, and the record is asked for only when a handle is refused.
#include "system/ProcessRecord.h"

#include "core/Owners.h"
#include "system/NativePath.h"

namespace {

constexpr LONG INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004L);
constexpr LONG INVALID_INFO_CLASS = static_cast<LONG>(0xC0000003L);

// The most a UNICODE_STRING holds: LONGEST_PATH code units, in bytes.
constexpr auto LONGEST_NAME_BYTES = static_cast<USHORT>(LONGEST_PATH * sizeof(wchar_t));

// This system's record; its query is written by whichever thread looks first, and every
// look finds the same address.
SystemRecord systemRecord;

SystemInformationQuery FindQuery()
{
    SystemInformationQuery found = systemRecord.query.load();
    if (found)
        return found;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Through void*: FARPROC's own signature is not the function's.
    found = ntdll ? reinterpret_cast<SystemInformationQuery>(
                        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                  : nullptr;
    if (!found)
        systemRecord.missing = true;
    systemRecord.query = found;
    return found;
}

// The native name the record gives, or empty; a system that keeps no record by id says
// so in the record's missing.
std::wstring QueryNativeImageName(SystemRecord& record, SystemInformationQuery ask, DWORD processId)
{
    // Most names fit on the stack; a longer one is asked for again at the length it needs.
    wchar_t shortBuffer[MAX_PATH + 1];
    ProcessIdInformation info{reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(processId)),
                              {0, static_cast<USHORT>(sizeof shortBuffer), shortBuffer}};
    LONG status = ask(SYSTEM_PROCESS_ID_INFORMATION_CLASS, &info, sizeof info, nullptr);
    if (status == INFO_LENGTH_MISMATCH) {
        // The system may say how much it needs; else the most a name can hold. The length
        // starts at 0 again: the answer may have left the name's length in it.
        const USHORT needed =
            info.imageName.maximumLength > sizeof shortBuffer ? info.imageName.maximumLength : LONGEST_NAME_BYTES;
        std::wstring name(needed / sizeof(wchar_t), L'\0');
        info.imageName = {0, needed, name.data()};
        status = ask(SYSTEM_PROCESS_ID_INFORMATION_CLASS, &info, sizeof info, nullptr);
        name.resize(status >= 0 ? info.imageName.length / sizeof(wchar_t) : 0);
        return name;
    }
    if (status == INVALID_INFO_CLASS)
        record.missing = true;
    if (status < 0)
        return {};
    return std::wstring(info.imageName.buffer, info.imageName.length / sizeof(wchar_t));
}

} // namespace

std::wstring ReadImagePathById(DWORD processId, RecordHold hold, SystemRecord& record, bool* held)
{
    if (held)
        *held = false;
    const SystemInformationQuery ask = record.query.load();
    if (record.missing || !ask)
        return {};
    // Held across the query where the process grants it: an id is reused once its process
    // has ended, and an answer given after that end may be a successor's.
    const UniqueHandle alive(hold == RecordHold::Synchronize ? OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr);
    const std::wstring native = QueryNativeImageName(record, ask, processId);
    if (native.empty() || (alive && WaitForSingleObject(alive.Get(), 0) != WAIT_TIMEOUT))
        return {};
    if (held)
        *held = static_cast<bool>(alive);
    return Win32PathFromNative(native);
}

std::wstring ReadImagePathById(DWORD processId, RecordHold hold, bool* held)
{
    if (!systemRecord.missing)
        FindQuery();
    return ReadImagePathById(processId, hold, systemRecord, held);
}
