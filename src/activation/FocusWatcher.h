// The focus watcher: turns every change of the foreground window into the wanted
// state of the voice changer.
#pragma once

#include <windows.h>

#include <string_view>

// A missing foreground window counts only once it has lasted this many passes
// (about 50 ms): while activation moves between two windows the system reports
// none for a millisecond or two, and that moment must not switch the changer off.
constexpr int NULL_FOREGROUND_PASSES = 5;

// What one pass carries over to the next, besides lastForeground.
struct FocusWatch {
    int nullPasses = 0; // consecutive passes that saw no foreground window
};

// One pass: re-evaluates when the foreground window differs from lastForeground.
// True when it evaluated.
bool WatchFocusOnce(FocusWatch& watch);

// True when the full path is in monitoredApps; takes listLock for the search only.
bool IsMonitoredPath(std::wstring_view path);

// Thread routine: a pass every 10 ms while watcherRunning holds.
DWORD WINAPI FocusWatcherThread(LPVOID);

// Sets watcherRunning and starts the thread; the caller owns the handle (null on failure).
HANDLE StartFocusWatcher();
