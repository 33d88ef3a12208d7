// Reads a Wine process's run time from Linux's /proc; see LinuxCpuTime.h.
#include "LinuxCpuTime.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Owners.h"

namespace {

// The whole content of a small file, such as one under /proc (whose size reads 0).
std::string ReadSmallFile(const std::wstring& path)
{
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    std::string content;
    if (file.Get() == INVALID_HANDLE_VALUE) {
        // INVALID_HANDLE_VALUE is not null, so the owner gives it up here instead of closing it.
        // To the caller, a file that cannot be opened looks the same as an empty one.
        file.Release();
        return content;
    }
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file.Get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        content.append(chunk, read);
    return content;
}

// The names of the entries of a folder, without . and ..
std::vector<std::wstring> FolderEntries(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

} // namespace

double LinuxCpuMs(const std::wstring& mark)
{
    const std::wstring proc = L"Z:\\proc\\";
    for (const std::wstring& entry : FolderEntries(L"Z:\\proc")) {
        // /proc also holds entries such as self and meminfo; only names made wholly of digits are
        // process ids.
        if (entry.find_first_not_of(L"0123456789") != std::wstring::npos)
            continue;
        const std::wstring process = proc + entry;
        // A process that ended since the listing reads as empty text, which does not hold the
        // mark, so the search goes on.
        if (Widen(ReadSmallFile(process + L"\\cmdline")).find(mark) == std::wstring::npos)
            continue;
        const std::wstring tasks = process + L"\\task";
        double totalNs = 0;
        for (const std::wstring& thread : FolderEntries(tasks)) {
            std::wstring schedstat = tasks;
            schedstat += L"\\";
            schedstat += thread;
            schedstat += L"\\schedstat";
            // The first field of schedstat is the thread's time on the CPU in nanoseconds, and
            // strtod stops at the space after it: "1500000 20000 12" adds 1500000. A thread that
            // has just ended reads as empty text and adds 0.
            totalNs += std::strtod(ReadSmallFile(schedstat).c_str(), nullptr);
        }
        return totalNs / 1e6;
    }
    // Also reached when Z:\proc cannot be listed, since FolderEntries then gives no names.
    return -1;
}
