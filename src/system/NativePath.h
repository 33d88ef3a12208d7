// The Win32 form of the native names the system gives for an executable (\Device\...,
// \??\...), over one map of drive letters to devices shared by every reader of paths:
// the record by id and the handle route give one text for one program.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

// The longest path Windows can hold, in UTF-16 code units, without its terminator.
constexpr DWORD LONGEST_PATH = 32767;

// The device behind each drive letter, A: to Z:, as QueryDosDeviceW last named it (its
// first target); empty for a letter not in use.
struct DriveDevices {
    std::array<std::wstring, 26> devices;
    unsigned round = 0; // the path round of the last reading of every letter; 0 before the first
};

// The device behind one letter (0 for A:) as QueryDosDeviceW names it now; empty for a
// letter not in use.
std::wstring ReadDriveDevice(int letter);

// The shape of ReadDriveDevice; tests hand in devices of their own.
using DriveDeviceReader = std::wstring (*)(int letter);

// Says that a new Refresh has begun, or that the watcher has read a new foreground window:
// a name that no letter maps may then have every letter read again, once. Either thread.
void BeginPathRound();

// The round begun last; never 0.
unsigned CurrentPathRound();

// The Win32 form of a native image name: \??\X:\... without its prefix; \??\UNC\,
// \Device\Mup\ and \Device\LanmanRedirector\ names as \\server\share\..., and so the
// LanmanRedirector provider's names under Mup; any other \Device\ name under the first
// letter, A to Z, whose device is its prefix up to a separator, in any letter case, a
// letter of a subst drive (a \??\ target) left out. A letter found in a map read before
// this name is read again alone and passed over when it names another device now. The
// whole map is read on first need, and again for a name no letter maps (a drive attached
// or a letter moved since), at most once per round.
// A \Device\ name with a path after it that no letter maps is given as it is, the device
// form the handle route gives too; so is a Mup name of another provider, whose server and
// share are not known. Empty for the names that are no file path: a device with nothing
// after it, another name under \??\ (a volume by its GUID), \SystemRoot\....
std::wstring Win32PathFromNative(std::wstring_view native, DriveDevices& drives, unsigned round,
                                 DriveDeviceReader read);

// The same over the program's one map, in the current round, with ReadDriveDevice.
std::wstring Win32PathFromNative(std::wstring_view native);

// A path as QueryFullProcessImageNameW gives it, in the form the record's names take: a
// \Device\ name (a volume its driver did not register with the mount manager, such as a
// RAM disk's) as Win32PathFromNative converts it, any other path as it is.
std::wstring Win32PathFromImagePath(std::wstring path, DriveDevices& drives, unsigned round, DriveDeviceReader read);

// The same over the program's one map, in the current round, with ReadDriveDevice.
std::wstring Win32PathFromImagePath(std::wstring path);
