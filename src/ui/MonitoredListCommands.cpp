// Add and Clear, on the main thread; both change monitoredApps only under listLock.
#include "ui/MonitoredListCommands.h"

#include <optional>
#include <string>

#include "core/Owners.h"
#include "core/SharedState.h"
#include "resources/resource.h"

namespace {

// Room for the selected item's text, terminator included.
constexpr LRESULT SELECTED_TEXT_CAPACITY = 2048;

// The selected item's text; none when nothing is selected or it would not fit.
std::optional<std::wstring> SelectedText(HWND selector)
{
    const LRESULT index = SendMessageW(selector, CB_GETCURSEL, 0, 0);
    if (index < 0)
        return std::nullopt;
    // Checked before copying: CB_GETLBTEXT writes the whole item, whatever the buffer.
    const LRESULT length = SendMessageW(selector, CB_GETLBTEXTLEN, index, 0);
    if (length < 0 || length >= SELECTED_TEXT_CAPACITY)
        return std::nullopt;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(selector, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    if (copied < 0)
        return std::nullopt;
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

// Called with listLock held: the list box shows monitoredApps, sorted by the control.
void FillMonitoredListBox(HWND dialog)
{
    HWND listBox = GetDlgItem(dialog, IDC_MONITORED_APPS);
    SendMessageW(listBox, LB_RESETCONTENT, 0, 0);
    for (std::size_t i = 0; i < monitoredApps.Count(); ++i)
        SendMessageW(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(monitoredApps.At(i).name.c_str()));
}

void RequestRecheck()
{
    sharedState.lastForeground = RECHECK_SENTINEL;
}

} // namespace

void AddSelectedApp(HWND dialog)
{
    HWND selector = GetDlgItem(dialog, IDC_RUNNING_APPS);
    if (!selector)
        return;
    const std::optional<std::wstring> text = SelectedText(selector);
    if (!text || text->empty())
        return;
    // The selector is sorted, so its index says nothing about runningApps: tie by text.
    // Empty after a failed refresh, although the selector still shows the old names.
    const std::optional<std::size_t> found = FindEntryByName(runningApps, *text);
    if (!found)
        return;
    const AppEntry& chosen = runningApps.At(*found);
    {
        CriticalSectionGuard guard(listLock);
        // Unique by name: the same file name from another folder is not added.
        if (!FindEntryByName(monitoredApps, chosen.name)) {
            monitoredApps.Append(chosen);
            FillMonitoredListBox(dialog);
        }
    }
    RequestRecheck(); // after the lock is released
}

void ClearMonitoredApps(HWND dialog)
{
    {
        CriticalSectionGuard guard(listLock);
        monitoredApps.Clear();
        SendMessageW(GetDlgItem(dialog, IDC_MONITORED_APPS), LB_RESETCONTENT, 0, 0);
    }
    RequestRecheck();
}
