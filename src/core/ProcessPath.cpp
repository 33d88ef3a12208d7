// The one reader of main-module paths, shared by the focus watcher and discovery,
// so both sides of every comparison hold the same, complete text.
#include "core/ProcessPath.h"

#include <psapi.h>

#include <vector>

#include "core/Owners.h"

namespace {

// What the watcher and discovery may read: query rights plus reading the process's memory.
constexpr DWORD PATH_QUERY_ACCESS = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

} // namespace

std::wstring ReadMainModulePath(DWORD processId)
{
    UniqueHandle process(OpenProcess(PATH_QUERY_ACCESS, FALSE, processId));
    if (!process)
        return {};

    // Most paths fit on the stack. A cut path comes back filling the whole buffer
    // (the count equals its size), so only then is it read again at full length.
    wchar_t shortBuffer[MAX_PATH + 1];
    DWORD length = K32GetModuleFileNameExW(process.Get(), nullptr, shortBuffer, MAX_PATH + 1);
    if (length < MAX_PATH + 1)
        return std::wstring(shortBuffer, length);

    std::vector<wchar_t> longBuffer(LONGEST_PATH + 1);
    length = K32GetModuleFileNameExW(process.Get(), nullptr, longBuffer.data(), LONGEST_PATH + 1);
    if (length > LONGEST_PATH)
        return {}; // cannot happen for a real path; never hand out a cut one
    return std::wstring(longBuffer.data(), length);
}
