// Discovery of the running applications, on the main thread.
#include "discovery/RunningApps.h"

#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/SharedState.h"
#include "resources/resource.h"
#include "system/ProcessPath.h"
#include "system/WindowProcess.h"

namespace {

// Room for 10,240 process identifiers; more are not examined.
constexpr DWORD MAX_PROCESS_IDS = 10240;

// A path and whether it came from the system's record by id.
struct ReadProcess {
    DWORD processId;
    bool byId;
    std::wstring path;
};

// The processes found behind windows, and how a ghost's hung window is found.
struct WindowSearch {
    GhostResolver resolveGhost;
    std::vector<DWORD> found;
};

// Adds the process behind each visible top-level window of this desktop that a user can
// be in: the app inside a frame, not the frame host; no shell transit window; a ghost
// only for the hung application it stands for, which the system hides meanwhile.
BOOL CALLBACK NoteWindowProcess(HWND window, LPARAM search)
{
    if (!IsWindowVisible(window))
        return TRUE;
    auto& into = *reinterpret_cast<WindowSearch*>(search);
    const WindowProcess behind = ReadWindowProcess(window, into.resolveGhost);
    // A transit window, and a ghost whose hung window is not known, stand for no process.
    if (behind.processId)
        into.found.push_back(behind.processId);
    return TRUE;
}

std::vector<DWORD> ProcessesWithWindows(GhostResolver resolveGhost)
{
    WindowSearch search{resolveGhost, {}};
    EnumWindows(NoteWindowProcess, reinterpret_cast<LPARAM>(&search));
    return std::move(search.found);
}

// The record by id answers for the processes of every account, and a program of ordinary
// rights is refused by those of other accounts that run in the user's own session (the
// system's console and logon processes, the window manager, agents running as SYSTEM):
// none of them is an application the user works in. Such a path is kept only for a
// process that shows the user a window, which also keeps out every other session's,
// since the windows enumerated are this desktop's alone. Windows' panels are no
// application either. The windows are read once, and only when a process needed the record.
void LeaveOutRecordsWithoutWindow(std::vector<ReadProcess>& read, GhostResolver resolveGhost)
{
    if (std::none_of(read.begin(), read.end(), [](const ReadProcess& one) { return one.byId; }))
        return;
    const std::vector<DWORD> windowed = ProcessesWithWindows(resolveGhost);
    std::erase_if(read, [&](const ReadProcess& one) {
        return one.byId && (IsShellPanelPath(one.path) ||
                            std::find(windowed.begin(), windowed.end(), one.processId) == windowed.end());
    });
}

void CollectRunningApps(const DWORD* processIds, DWORD count, GhostResolver resolveGhost)
{
    std::vector<ReadProcess> read;
    for (DWORD i = 0; i < count; ++i) {
        if (processIds[i] == 0)
            continue; // the idle process
        // Processes that cannot be read (gone, exited, the system's own) are left out.
        PathSource source;
        std::wstring path = ReadMainModulePath(processIds[i], source);
        if (!path.empty())
            read.push_back({processIds[i], source != PathSource::Handle, std::move(path)});
    }
    LeaveOutRecordsWithoutWindow(read, resolveGhost);
    for (const ReadProcess& one : read) {
        if (!FindEntryByPath(runningApps, one.path))
            runningApps.Append(MakeAppEntry(one.path));
    }
}

void FillSelector(HWND dialog)
{
    HWND selector = GetDlgItem(dialog, IDC_RUNNING_APPS);
    // Drawn once when filled, not after every item: under Wine the redraws made a
    // Refresh of a dozen processes 2 to 4 ms slower, a third of its time.
    SendMessageW(selector, WM_SETREDRAW, FALSE, 0);
    SendMessageW(selector, CB_RESETCONTENT, 0, 0);
    for (std::size_t i = 0; i < runningApps.Count(); ++i)
        SendMessageW(selector, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(runningApps.At(i).name.c_str()));
    SendMessageW(selector, CB_SETCURSEL, 0, 0);
    SendMessageW(selector, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(selector, nullptr, TRUE);
}

} // namespace

void RefreshRunningApps(HWND dialog, ProcessEnumerator enumerate, GhostResolver resolveGhost)
{
    runningApps.Clear();
    BeginPathRound();
    std::vector<DWORD> processIds(MAX_PROCESS_IDS);
    DWORD bytesReturned = 0;
    const auto bufferBytes = static_cast<DWORD>(processIds.size() * sizeof(DWORD));
    if (!(enumerate ? enumerate : K32EnumProcesses)(processIds.data(), bufferBytes, &bytesReturned))
        return;
    CollectRunningApps(processIds.data(), bytesReturned / static_cast<DWORD>(sizeof(DWORD)), resolveGhost);
    FillSelector(dialog);
}
