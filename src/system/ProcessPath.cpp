// The one reader of executable paths, shared by the focus watcher and discovery,
// so both sides of every comparison hold the same, complete text.
#include "system/ProcessPath.h"

#include <utility>
#include <vector>

#include "core/Owners.h"

namespace {

// Limited query access is all QueryFullProcessImageNameW needs, and unlike query
// plus memory-read access a program of ordinary rights is granted it for elevated
// and protected processes. It reads no memory of the other process.
constexpr DWORD PATH_QUERY_ACCESS = PROCESS_QUERY_LIMITED_INFORMATION;

// The path in the Win32 form (C:\...), not the native one (\Device\...).
constexpr DWORD WIN32_PATH_FORM = 0;

// True and the path when it fits in capacity code units with its terminator; false
// with ERROR_INSUFFICIENT_BUFFER when it does not.
bool QueryImagePath(HANDLE process, wchar_t* buffer, DWORD capacity, std::wstring& path)
{
    DWORD length = capacity;
    if (!QueryFullProcessImageNameW(process, WIN32_PATH_FORM, buffer, &length))
        return false;
    path.assign(buffer, length);
    return true;
}

// The image path outlives the process while any handle to it is open, so an exited
// process is told apart by its exit code. A process that ended with code 259 passes
// for a running one, as for every caller of GetExitCodeProcess.
bool HasExited(HANDLE process)
{
    DWORD exitCode = 0;
    return !GetExitCodeProcess(process, &exitCode) || exitCode != STILL_ACTIVE;
}

// Only a refusal turns to the record: a process that is gone or that has no path (the
// idle and system processes) reads as none by id too.
std::wstring ReadRefusedProcess(DWORD processId, PathSource& source, RecordHold hold)
{
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return {};
    bool held = false;
    std::wstring path = ReadImagePathById(processId, hold, &held);
    if (!path.empty())
        source = held ? PathSource::Record : PathSource::RecordUnheld;
    return path;
}

} // namespace

std::wstring ReadMainModulePath(DWORD processId)
{
    PathSource source;
    return ReadMainModulePath(processId, source);
}

std::wstring ReadMainModulePath(DWORD processId, PathSource& source, RecordHold hold)
{
    source = PathSource::Handle;
    UniqueHandle process(OpenProcess(PATH_QUERY_ACCESS, FALSE, processId));
    if (!process)
        return ReadRefusedProcess(processId, source, hold);

    // Most paths fit on the stack; the buffer grows only for one that does not.
    std::wstring path;
    wchar_t shortBuffer[MAX_PATH + 1];
    if (!QueryImagePath(process.Get(), shortBuffer, MAX_PATH + 1, path)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return ReadRefusedProcess(processId, source, hold);
        std::vector<wchar_t> longBuffer(LONGEST_PATH + 1);
        if (!QueryImagePath(process.Get(), longBuffer.data(), LONGEST_PATH + 1, path))
            return ReadRefusedProcess(processId, source, hold);
    }
    // Checked after the read, so the path is that of a process still running then.
    return HasExited(process.Get()) ? std::wstring() : Win32PathFromImagePath(std::move(path));
}
