// Polls the foreground window and switches the voice changer by its owner's full path.
#include "activation/FocusWatcher.h"

#include <cstdint>
#include <string>

#include "activation/ChangerControl.h"
#include "core/Owners.h"
#include "core/ProcessPath.h"
#include "core/SharedState.h"

namespace {

constexpr DWORD WATCH_INTERVAL_MS = 10;

std::wstring ForegroundPath(HWND foreground)
{
    if (!foreground)
        return {};
    DWORD processId = 0;
    GetWindowThreadProcessId(foreground, &processId);
    return processId ? ReadMainModulePath(processId) : std::wstring();
}

// A lasting null (lock screen, secure desktop) is evaluated; a passing one is not.
bool IsPassingNull(HWND foreground, FocusWatch& watch)
{
    if (foreground) {
        watch.nullPasses = 0;
        return false;
    }
    if (watch.nullPasses < NULL_FOREGROUND_PASSES)
        ++watch.nullPasses;
    return watch.nullPasses < NULL_FOREGROUND_PASSES;
}

} // namespace

bool IsMonitoredPath(std::wstring_view path)
{
    CriticalSectionGuard guard(listLock);
    return FindEntryByPath(monitoredApps, path).has_value();
}

bool WatchFocusOnce(FocusWatch& watch)
{
    HWND foreground = GetForegroundWindow();
    if (IsPassingNull(foreground, watch))
        return false;
    const auto seen = reinterpret_cast<std::uintptr_t>(foreground);
    if (seen == sharedState.lastForeground)
        return false;
    // Stored before the search, so a recheck requested meanwhile is not lost.
    sharedState.lastForeground = seen;
    const std::wstring path = ForegroundPath(foreground);
    // The lock is released before the send: Add and Clear never wait on another process.
    SetChangerActive(IsMonitoredPath(path));
    return true;
}

DWORD WINAPI FocusWatcherThread(LPVOID)
{
    FocusWatch watch;
    do {
        WatchFocusOnce(watch);
        Sleep(WATCH_INTERVAL_MS);
    } while (sharedState.watcherRunning);
    return 0;
}

HANDLE StartFocusWatcher()
{
    // Set here rather than inside the thread, so a stop that comes before the
    // thread first runs is not overwritten.
    sharedState.watcherRunning = true;
    HANDLE thread = CreateThread(nullptr, 0, FocusWatcherThread, nullptr, 0, nullptr);
    if (!thread)
        sharedState.watcherRunning = false;
    return thread;
}
