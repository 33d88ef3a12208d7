// Discovery of the running applications, on the main thread.
#include "discovery/RunningApps.h"

#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ProcessPath.h"
#include "core/ProcessRecord.h"
#include "core/SharedState.h"
#include "resources/resource.h"

namespace {

// Room for 10,240 process identifiers; more are not examined.
constexpr DWORD MAX_PROCESS_IDS = 10240;

// A path and whether it came from the system's record by id.
struct ReadProcess {
    DWORD processId;
    bool byId;
    std::wstring path;
};

// The record by id answers for every user's programs and for services too; only those
// of this session are the user's own. The process list gives each one's session without
// a handle, so it is read once, and only when a process needed the record.
void LeaveOutOtherSessions(std::vector<ReadProcess>& read)
{
    if (std::none_of(read.begin(), read.end(), [](const ReadProcess& one) { return one.byId; }))
        return;
    const std::vector<DWORD> ownSession = ProcessesInOwnSession();
    std::erase_if(read, [&](const ReadProcess& one) {
        return one.byId && std::find(ownSession.begin(), ownSession.end(), one.processId) == ownSession.end();
    });
}

void CollectRunningApps(const DWORD* processIds, DWORD count)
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
    LeaveOutOtherSessions(read);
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

void RefreshRunningApps(HWND dialog, ProcessEnumerator enumerate)
{
    runningApps.Clear();
    BeginPathRound();
    std::vector<DWORD> processIds(MAX_PROCESS_IDS);
    DWORD bytesReturned = 0;
    const auto bufferBytes = static_cast<DWORD>(processIds.size() * sizeof(DWORD));
    if (!(enumerate ? enumerate : K32EnumProcesses)(processIds.data(), bufferBytes, &bytesReturned))
        return;
    CollectRunningApps(processIds.data(), bytesReturned / static_cast<DWORD>(sizeof(DWORD)));
    FillSelector(dialog);
}
