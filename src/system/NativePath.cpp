// Native image names in the Win32 form, over the one map of drive letters that the
// watcher's thread and discovery's share.
#include "system/NativePath.h"

#include <atomic>
#include <cstddef>

namespace {

constexpr int LETTERS = 26;

// Bumped by BeginPathRound; 0 is no round, so a map never read (its round 0) cannot look
// read in one.
std::atomic<unsigned> pathRound{1};

// The watcher and discovery convert on two threads; the map is read and written under the lock.
SRWLOCK drivesLock = SRWLOCK_INIT;
DriveDevices drives;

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
// The SMB redirector's provider part under Mup, in the case the system registers it.
constexpr std::wstring_view LANMAN_PROVIDER = L";LanmanRedirector\\";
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

// A provider's part after \Device\Mup\ (";RdpDr\", ";WebDavRedirector\", ...) is laid out
// as that provider chooses; only the SMB redirector's is known to be followed by a
// mapped drive's connection, if any, then the server and share. Any other stays a device form.
std::wstring MupPath(std::wstring_view native)
{
    const std::wstring_view rest = native.substr(MUP.size());
    if (rest.empty() || rest.front() != L';')
        return UncPath(rest);
    if (StartsWithNoCase(rest, LANMAN_PROVIDER))
        return UncPathFromRedirector(rest.substr(LANMAN_PROVIDER.size()));
    return std::wstring(native);
}

// \Device\Name\ and something after it: a device with nothing after it is no file.
bool HasPathAfterDevice(std::wstring_view native)
{
    const std::size_t separator = native.find(L'\\', DEVICES.size());
    return separator != std::wstring_view::npos && separator + 1 < native.size();
}

// Up to a separator: \Device\HarddiskVolume1 is no prefix of \Device\HarddiskVolume10\.
// A subst drive's target is a folder under another letter, not a device.
bool IsUnderDevice(std::wstring_view native, const std::wstring& device)
{
    return !device.empty() && !StartsWithNoCase(device, DOS_DEVICES) && native.size() > device.size() &&
           native[device.size()] == L'\\' && StartsWithNoCase(native, device);
}

void ReadEveryLetter(DriveDevices& map, unsigned round, DriveDeviceReader read)
{
    for (int letter = 0; letter < LETTERS; ++letter)
        map.devices[letter] = read(letter);
    map.round = round;
}

// The first letter whose device holds the name, or -1. A letter of a map not read just
// now is read again alone first: a letter given to another volume since must not answer.
int LetterOf(std::wstring_view native, DriveDevices& map, bool readNow, DriveDeviceReader read)
{
    for (int letter = 0; letter < LETTERS; ++letter) {
        if (!IsUnderDevice(native, map.devices[letter]))
            continue;
        if (readNow)
            return letter;
        map.devices[letter] = read(letter);
        if (IsUnderDevice(native, map.devices[letter]))
            return letter;
    }
    return -1;
}

std::wstring PathUnderLetter(std::wstring_view native, DriveDevices& map, unsigned round, DriveDeviceReader read)
{
    bool readNow = false;
    if (map.round == 0) {
        ReadEveryLetter(map, round, read);
        readNow = true;
    }
    int letter = LetterOf(native, map, readNow, read);
    if (letter < 0 && !readNow && map.round != round) {
        ReadEveryLetter(map, round, read);
        letter = LetterOf(native, map, true, read);
    }
    if (letter < 0)
        return {};
    const wchar_t drive[2] = {static_cast<wchar_t>(L'A' + letter), L':'};
    return Joined(std::wstring_view(drive, 2), native.substr(map.devices[letter].size()));
}

} // namespace

std::wstring ReadDriveDevice(int letter)
{
    const wchar_t drive[3] = {static_cast<wchar_t>(L'A' + letter), L':', L'\0'};
    // A device name is short; one longer than this is no volume's.
    wchar_t target[MAX_PATH];
    const DWORD length = QueryDosDeviceW(drive, target, MAX_PATH);
    // The first of the targets, which end with a null each.
    return length ? std::wstring(target) : std::wstring();
}

void BeginPathRound()
{
    // Never 0 again after a wrap: 0 is the round of no reading.
    if (++pathRound == 0)
        ++pathRound;
}

unsigned CurrentPathRound()
{
    return pathRound.load();
}

std::wstring Win32PathFromNative(std::wstring_view native, DriveDevices& map, unsigned round, DriveDeviceReader read)
{
    if (StartsWithNoCase(native, DOS_UNC))
        return UncPath(native.substr(DOS_UNC.size()));
    if (StartsWithNoCase(native, DOS_DEVICES))
        return DosDevicePath(native);
    if (StartsWithNoCase(native, MUP))
        return MupPath(native);
    if (StartsWithNoCase(native, LANMAN_REDIRECTOR))
        return UncPathFromRedirector(native.substr(LANMAN_REDIRECTOR.size()));
    if (!StartsWithNoCase(native, DEVICES) || !HasPathAfterDevice(native))
        return {};
    std::wstring path = PathUnderLetter(native, map, round, read);
    return path.empty() ? std::wstring(native) : path;
}

std::wstring Win32PathFromNative(std::wstring_view native)
{
    AcquireSRWLockExclusive(&drivesLock);
    std::wstring path = Win32PathFromNative(native, drives, CurrentPathRound(), ReadDriveDevice);
    ReleaseSRWLockExclusive(&drivesLock);
    return path;
}

std::wstring Win32PathFromImagePath(std::wstring path, DriveDevices& map, unsigned round, DriveDeviceReader read)
{
    if (StartsWithNoCase(path, DEVICES))
        return Win32PathFromNative(path, map, round, read);
    return path;
}

std::wstring Win32PathFromImagePath(std::wstring path)
{
    if (StartsWithNoCase(path, DEVICES))
        return Win32PathFromNative(path);
    return path;
}
