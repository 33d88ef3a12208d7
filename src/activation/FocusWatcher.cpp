// Polls the foreground window and switches the voice changer by the full path of the
// process behind it: its owner, or the packaged app inside a frame host's frame, or the
// hung application behind the ghost Windows shows in its place. The
// shell's transit windows (Alt+Tab, Task View, the taskbar) and Windows' panels (Quick
// Settings, the notification centre, Game Bar, ...) and hidden windows (a notification
// icon's menu) leave the application before them in front.
#include "activation/FocusWatcher.h"

#include <cstdint>
#include <string>

#include "activation/ChangerControl.h"
#include "core/Owners.h"
#include "core/SharedState.h"
#include "system/ProcessPath.h"
#include "system/WindowProcess.h"

namespace {

#ifdef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr DWORD HIGH_RESOLUTION_TIMER = CREATE_WAITABLE_TIMER_HIGH_RESOLUTION;
#else
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002; // Windows 10 version 1803; older headers lack it
#endif

// A program that opens a menu from its notification icon first makes a hidden window of
// its own the foreground, as TrackPopupMenu requires, and that window stays in front
// after the menu closes until the user clicks elsewhere: a window the user cannot see is
// no application they went to. A transit window is known by its class and needs no look.
bool IsHiddenWindow(HWND window, const WindowProcess& behind)
{
    return window && behind.kind != WindowKind::ShellTransit && !IsWindowVisible(window);
}

// Reads the path of the process behind the window, unless the window is one the user
// only passes through: then the application before it still counts as in front. So
// does it behind a panel of Windows or a hidden window whose program the user does not
// monitor, judged anew at every evaluation, so that adding that program counts at once.
void TakeInApplication(FocusWatch& watch)
{
    if (watch.behind.kind == WindowKind::ShellTransit)
        return;
    PathSource source;
    std::wstring path = ReadPathBehind(watch, source);
    if ((watch.hidden || IsShellPanelPath(path)) && !IsMonitoredPath(path))
        return;
    watch.appPath = std::move(path);
}

void SwitchForApplication(const FocusWatch& watch)
{
    // The lock is released before the send: Add and Clear never wait on another process.
    SetChangerActive(IsMonitoredPath(watch.appPath));
}

// The system shows a packaged app's frame first and puts the app's window into it a
// moment later, and takes it out again on suspending, with the same frame in front all
// along: a frame in front is looked into on every pass, other windows cost nothing.
// Behind a ghost, the frame looked into is the hung one, not the ghost in front.
bool FollowFramedApp(FocusWatch& watch)
{
    if (watch.behind.kind != WindowKind::AppFrame || !LookIntoFrameAgain(watch.behind))
        return false;
    TakeInApplication(watch);
    SwitchForApplication(watch);
    return true;
}

// A hidden window in front is asked once a pass whether it has been shown (a menu's
// "Open" shows the program's window with the same handle): from then on it is an
// ordinary window. Other windows cost nothing here.
bool FollowShownWindow(HWND window, FocusWatch& watch)
{
    if (!watch.hidden || !IsWindowVisible(window))
        return false;
    watch.hidden = false;
    TakeInApplication(watch);
    SwitchForApplication(watch);
    return true;
}

// The system's desktop window is no application and no user is ever in it, yet the
// foreground passes through it between two windows now and then: it counts as none.
HWND ReadForeground(const FocusWatch& watch)
{
    const HWND foreground = GetForegroundWindow();
    return foreground == watch.desktop ? nullptr : foreground;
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

// A path read from the system's record by process id may be that of a new process given
// the id of one that ended meanwhile, as no handle is held across the read. It stands only
// while the window that process was read for still has that owner (WindowProcess's
// appWindow: for a frame, the app's window inside it, or the frame itself while it holds
// none; behind a ghost, the hung window).
std::wstring ReadPathBehind(const FocusWatch& watch, PathSource& source)
{
    source = PathSource::Handle;
    const DWORD processId = watch.behind.processId;
    if (!processId)
        return {};
    std::wstring path = ReadMainModulePath(processId, source, RecordHold::Nothing);
    if (source == PathSource::Handle)
        return path;
    return watch.ownerAfterRecord(watch.behind.appWindow) == processId ? path : std::wstring();
}

bool IsMonitoredPath(std::wstring_view path)
{
    CriticalSectionGuard guard(listLock);
    return FindEntryByPath(monitoredApps, path).has_value();
}

bool WatchFocusOnce(FocusWatch& watch)
{
    const HWND foreground = ReadForeground(watch);
    if (IsPassingNull(foreground, watch))
        return false;
    const auto seen = reinterpret_cast<std::uintptr_t>(foreground);
    if (seen == sharedState.lastForeground)
        return FollowShownWindow(foreground, watch) || FollowFramedApp(watch);
    // Stored before the search, so a recheck requested meanwhile is not lost.
    sharedState.lastForeground = seen;
    if (foreground != watch.window) {
        watch.window = foreground;
        BeginPathRound();
        watch.behind = ReadWindowProcess(foreground, watch.resolveGhost);
        watch.hidden = IsHiddenWindow(foreground, watch.behind);
    } else if (watch.behind.kind == WindowKind::AppFrame) {
        // A recheck with the same frame in front: its app as it is now.
        LookIntoFrameAgain(watch.behind);
    }
    TakeInApplication(watch);
    // Also when a transit window arrives: the application before it is evaluated again,
    // which sends nothing unless a recheck was asked for since it was taken in.
    SwitchForApplication(watch);
    return true;
}

UniqueHandle CreatePassTimer(WaitableTimerCreator create)
{
    UniqueHandle timer(create(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_MODIFY_STATE | SYNCHRONIZE));
    // Periodic, so each pause is one wait: under Wine, setting the timer before every
    // wait made the idle program cost about 1.5 times its CPU time with Sleep (each
    // setting is a round trip to the wineserver). A relative due time is negative,
    // in 100-nanosecond units. After a long pass (a send to a slow voice changer) the
    // next wait returns at once, then the period resumes.
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(WATCH_INTERVAL_MS) * 10000;
    if (timer && !SetWaitableTimer(timer.Get(), &due, WATCH_INTERVAL_MS, nullptr, nullptr, FALSE))
        timer.Reset();
    return timer;
}

void WaitForNextPass(HANDLE timer)
{
    if (timer && WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
        return;
    Sleep(WATCH_INTERVAL_MS);
}

DWORD WINAPI FocusWatcherThread(LPVOID)
{
    FocusWatch watch;
    const UniqueHandle timer = CreatePassTimer();
    // The flag is read once per pass, after the pause: a stop ends the thread within one pass.
    do {
        WatchFocusOnce(watch);
        WaitForNextPass(timer.Get());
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
