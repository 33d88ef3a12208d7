// Reads a process's record by its id through ntdll, looked up at run time: the program
// imports nothing from ntdll, and the record is asked for only when a handle is refused.
#include "core/ProcessRecord.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "core/Owners.h"
#include "core/ProcessPath.h"

namespace {

using QuerySystemInformation = LONG(NTAPI*)(ULONG infoClass, PVOID buffer, ULONG bufferBytes, PULONG neededBytes);

// Neither class is in the SDK's or MinGW's headers under these numbers' names.
constexpr ULONG SYSTEM_PROCESS_INFORMATION_CLASS = 5;
constexpr ULONG SYSTEM_PROCESS_ID_INFORMATION_CLASS = 88;
constexpr LONG INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004L);
constexpr LONG INVALID_INFO_CLASS = static_cast<LONG>(0xC0000003L);

// What SystemProcessIdInformation reads and writes; the caller gives the text's buffer.
struct ProcessIdInformation {
    HANDLE processId;
    CountedText imageName;
};

// The most a UNICODE_STRING holds: LONGEST_PATH code units, in bytes.
constexpr auto LONGEST_NAME_BYTES = static_cast<USHORT>(LONGEST_PATH * sizeof(wchar_t));

// Written by whichever thread looks first; every look finds the same address.
std::atomic<QuerySystemInformation> query{nullptr};
// Set once the system said it keeps no record by id (Wine 8), or has no ntdll function.
std::atomic<bool> recordMissing{false};

// The watcher and discovery convert on two threads; the devices are read under the lock.
SRWLOCK drivesLock = SRWLOCK_INIT;
DriveDevices drives;

QuerySystemInformation FindQuery()
{
    QuerySystemInformation found = query.load();
    if (found)
        return found;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Through void*: FARPROC's own signature is not the function's.
    found = ntdll ? reinterpret_cast<QuerySystemInformation>(
                        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                  : nullptr;
    if (!found)
        recordMissing = true;
    query = found;
    return found;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    return text.size() >= prefix.size() &&
           CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

constexpr std::wstring_view DOS_DEVICES = L"\\??\\";
constexpr std::wstring_view DOS_UNC = L"\\??\\UNC\\";
constexpr std::wstring_view MUP = L"\\Device\\Mup\\";
constexpr std::wstring_view LANMAN_REDIRECTOR = L"\\Device\\LanmanRedirector\\";
constexpr std::wstring_view DEVICES = L"\\Device\\";

std::wstring Joined(std::wstring_view head, std::wstring_view tail)
{
    std::wstring path;
    path.reserve(head.size() + tail.size());
    path.append(head.data(), head.size());
    path.append(tail.data(), tail.size());
    return path;
}

// \\server\share\... from server\share\...
std::wstring UncPath(std::wstring_view serverAndShare)
{
    return serverAndShare.empty() ? std::wstring() : Joined(L"\\\\", serverAndShare);
}

// The redirector names a mapped drive's connection first (";X:0000000000012345\"),
// then the server and share.
std::wstring UncPathFromRedirector(std::wstring_view rest)
{
    if (!rest.empty() && rest.front() == L';') {
        const std::size_t separator = rest.find(L'\\');
        if (separator == std::wstring_view::npos)
            return {};
        rest.remove_prefix(separator + 1);
    }
    return UncPath(rest);
}

// X:\... from \??\X:\...; other names under \??\ (a volume by its GUID) have no letter.
std::wstring DosDevicePath(std::wstring_view native)
{
    const std::wstring_view rest = native.substr(DOS_DEVICES.size());
    const bool drive = rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\' &&
                       ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
    return drive ? std::wstring(rest.data(), rest.size()) : std::wstring();
}

std::wstring PathUnderLetter(std::wstring_view native, const DriveDevices& map)
{
    for (int letter = 0; letter < 26; ++letter) {
        const std::wstring& device = map.devices[letter];
        // A subst drive's target is a folder under another letter, not a device.
        if (device.empty() || StartsWithNoCase(device, DOS_DEVICES))
            continue;
        // Up to a separator: \Device\HarddiskVolume1 is no prefix of \Device\HarddiskVolume10\.
        if (native.size() > device.size() && native[device.size()] == L'\\' && StartsWithNoCase(native, device)) {
            const wchar_t drive[2] = {static_cast<wchar_t>(L'A' + letter), L':'};
            return Joined(std::wstring_view(drive, 2), native.substr(device.size()));
        }
    }
    return {};
}

// The native name the record gives, or empty.
std::wstring QueryNativeImageName(QuerySystemInformation ask, DWORD processId)
{
    // Most names fit on the stack; a longer one is asked for again at the length it needs.
    wchar_t shortBuffer[MAX_PATH + 1];
    ProcessIdInformation info{reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(processId)),
                              {0, static_cast<USHORT>(sizeof shortBuffer), shortBuffer}};
    LONG status = ask(SYSTEM_PROCESS_ID_INFORMATION_CLASS, &info, sizeof info, nullptr);
    if (status == INFO_LENGTH_MISMATCH) {
        // The system may say how much it needs; else the most a name can hold.
        const USHORT needed =
            info.imageName.maximumLength > sizeof shortBuffer ? info.imageName.maximumLength : LONGEST_NAME_BYTES;
        std::wstring name(needed / sizeof(wchar_t), L'\0');
        info.imageName = {0, needed, name.data()};
        status = ask(SYSTEM_PROCESS_ID_INFORMATION_CLASS, &info, sizeof info, nullptr);
        name.resize(status >= 0 ? info.imageName.length / sizeof(wchar_t) : 0);
        return name;
    }
    if (status == INVALID_INFO_CLASS)
        recordMissing = true;
    if (status < 0)
        return {};
    return std::wstring(info.imageName.buffer, info.imageName.length / sizeof(wchar_t));
}

} // namespace

void ReadDriveDevices(DriveDevices& map)
{
    for (int letter = 0; letter < 26; ++letter) {
        const wchar_t drive[3] = {static_cast<wchar_t>(L'A' + letter), L':', L'\0'};
        // A device name is short; one longer than this is no volume's.
        wchar_t target[MAX_PATH];
        const DWORD length = QueryDosDeviceW(drive, target, MAX_PATH);
        // The first of the targets, which end with a null each.
        map.devices[letter].assign(length ? target : L"");
    }
}

std::wstring Win32PathFromNative(std::wstring_view native, DriveDevices& map, DriveDeviceReader read)
{
    if (StartsWithNoCase(native, DOS_UNC))
        return UncPath(native.substr(DOS_UNC.size()));
    if (StartsWithNoCase(native, DOS_DEVICES))
        return DosDevicePath(native);
    if (StartsWithNoCase(native, MUP))
        return UncPath(native.substr(MUP.size()));
    if (StartsWithNoCase(native, LANMAN_REDIRECTOR))
        return UncPathFromRedirector(native.substr(LANMAN_REDIRECTOR.size()));
    if (!StartsWithNoCase(native, DEVICES))
        return {};
    const bool fresh = !map.read;
    if (fresh) {
        read(map);
        map.read = true;
    }
    std::wstring path = PathUnderLetter(native, map);
    if (path.empty() && !fresh) {
        read(map);
        path = PathUnderLetter(native, map);
    }
    return path;
}

std::wstring ReadImagePathById(DWORD processId, bool* held)
{
    if (held)
        *held = false;
    if (recordMissing)
        return {};
    QuerySystemInformation ask = FindQuery();
    if (!ask)
        return {};
    // Held across the query where the process grants it: an id is reused once its process
    // has ended, and an answer given after that end may be a successor's.
    const UniqueHandle alive(OpenProcess(SYNCHRONIZE, FALSE, processId));
    const std::wstring native = QueryNativeImageName(ask, processId);
    if (native.empty() || (alive && WaitForSingleObject(alive.Get(), 0) != WAIT_TIMEOUT))
        return {};
    if (held)
        *held = static_cast<bool>(alive);
    AcquireSRWLockExclusive(&drivesLock);
    std::wstring path = Win32PathFromNative(native, drives, ReadDriveDevices);
    ReleaseSRWLockExclusive(&drivesLock);
    return path;
}

std::vector<BYTE> ReadSystemProcessList()
{
    std::vector<BYTE> list;
    QuerySystemInformation ask = FindQuery();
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

std::vector<DWORD> ProcessesInOwnSession()
{
    std::vector<DWORD> ids;
    const std::vector<BYTE> list = ReadSystemProcessList();
    const DWORD self = GetCurrentProcessId();
    bool found = false;
    ULONG ownSession = 0;
    ForEachProcessEntry(list, [&](const SystemProcessEntry& entry) {
        if (ProcessIdOf(entry) == self) {
            ownSession = entry.sessionId;
            found = true;
        }
    });
    if (!found)
        return ids;
    ForEachProcessEntry(list, [&](const SystemProcessEntry& entry) {
        if (entry.sessionId == ownSession)
            ids.push_back(ProcessIdOf(entry));
    });
    return ids;
}
