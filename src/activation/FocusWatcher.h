// The focus watcher: turns every change of the foreground window into the wanted
// state of the voice changer.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/Owners.h"
#include "system/ProcessPath.h"
#include "system/WindowProcess.h"

// The pause between two passes.
constexpr DWORD WATCH_INTERVAL_MS = 10;

// A missing foreground window counts only once it has lasted this many passes
// (about 250 ms): while activation moves between two windows the system reports
// none for a millisecond or two, and on a loaded machine for 50 ms and more; that
// moment must not switch the changer off. The system's desktop window in front counts
// as none. A lasting one (a secure desktop, a session switched away) is still taken
// in well before a user could speak into it.
constexpr int NULL_FOREGROUND_PASSES = 25;

// The shape of WindowOwner; tests hand in one whose answer changes after the first read.
using WindowOwnerReader = DWORD (*)(HWND window);

// What one pass carries over to the next, besides lastForeground.
struct FocusWatch {
    HWND desktop = GetDesktopWindow(); // the same window for the whole session
    int nullPasses = 0;                // consecutive passes that saw no foreground window, or the desktop
    HWND window = nullptr;             // the foreground window the last change read
    WindowProcess behind;              // what that read found behind it
    bool hidden = false;               // that window was not visible: looked at again each pass
    // Gives the hung window behind a ghost in front; tests hand in their own.
    GhostResolver resolveGhost = HungWindowOfGhost;
    // The full path of the application that counts as in front: the last one read behind
    // a window that is neither a shell transit window nor an unmonitored panel or hidden
    // window; empty for none, as before the first.
    std::wstring appPath;
    // Reads the window's owner again after its path came from the system's record by id.
    WindowOwnerReader ownerAfterRecord = WindowOwner;
};

// One pass: re-evaluates when the foreground window differs from lastForeground, or
// while a frame of the frame host stays in front, when the app inside it changed, or
// when a hidden window in front is shown. While a shell transit window, an unmonitored
// panel of Windows or an unmonitored hidden window is in front, the application before
// it is evaluated. A ghost in front is read as the hung window it stands for (a frame
// behind it is followed too), or passed through as a transit window when that is not
// known.
// True when it evaluated.
bool WatchFocusOnce(FocusWatch& watch);

// The full path of the process behind the window the watch last read, with how it was
// read. Anti-cheat watches which programs open handles to its game: a process that
// refuses to be opened is read from the system's record with no handle at all
// (PathSource::RecordUnheld), and the path stands only while the window still has that
// owner. Empty for none.
std::wstring ReadPathBehind(const FocusWatch& watch, PathSource& source);

// True when the full path is in monitoredApps; takes listLock for the search only.
bool IsMonitoredPath(std::wstring_view path);

// The shape of CreateWaitableTimerExW; tests hand in one that refuses.
using WaitableTimerCreator = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access);

// A high-resolution waitable timer that fires every WATCH_INTERVAL_MS; null where the
// system refuses the flag (before Windows 10 version 1803) or the timer cannot be set.
// On Windows, Sleep(10) lasts a whole 15.6 ms timer tick unless the process raises the
// system-wide timer resolution; this timer keeps the 10 ms without raising it.
UniqueHandle CreatePassTimer(WaitableTimerCreator create = CreateWaitableTimerExW);

// Waits for the timer's next firing; Sleep(WATCH_INTERVAL_MS) when there is no timer.
void WaitForNextPass(HANDLE timer);

// Thread routine: a pass every 10 ms while watcherRunning holds.
DWORD WINAPI FocusWatcherThread(LPVOID);

// Sets watcherRunning and starts the thread; the caller owns the handle (null on failure).
HANDLE StartFocusWatcher();
