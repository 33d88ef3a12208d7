// Focusgate's main window from another process; see FocusgateWindow.h.
#include "FocusgateWindow.h"

#include <algorithm>

#include "Timing.h"
#include "activation/PresenceCheck.h"
#include "resources/resource.h"

namespace {

// Both controls answer the length first, so the text fits the buffer exactly.
std::wstring ItemText(HWND control, UINT lengthMessage, UINT textMessage, WPARAM index)
{
    // Works for combo box and list box alike, since the caller names the messages. The system
    // carries these standard control messages between processes, so the buffer below can lie in
    // this one.
    const LRESULT length = SendMessageW(control, lengthMessage, index, 0);
    // Both controls answer -1 for an index they no longer have. The item then reads as an empty
    // string and keeps its place in the result.
    if (length < 0)
        return {};
    // One character more than the length, because the control also writes a terminating null:
    // "Chess" answers 5, gets a buffer of 6 and is cut back to the 5 copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(control, textMessage, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied < 0 ? 0 : static_cast<std::size_t>(copied));
    return text;
}

std::vector<std::wstring> Items(HWND control, UINT countMessage, UINT lengthMessage, UINT textMessage)
{
    std::vector<std::wstring> items;
    // A failed count is -1, so the loop does not run and the result is empty, the same as for an
    // empty control.
    const LRESULT count = SendMessageW(control, countMessage, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        items.push_back(ItemText(control, lengthMessage, textMessage, static_cast<WPARAM>(i)));
    return items;
}

} // namespace

bool StartAndWatchToTheEnd(WatchedStart& start, DWORD timeoutMs)
{
    const Stopwatch watch;
    if (!start.process.Start(BuiltProgram(L"Focusgate.exe"), L"plain"))
        return false;
    // The window is looked for before the process is checked, so even a process that ends at once
    // gets one look. A window once seen stays recorded after it has gone, and the timeout of 0
    // keeps each look from waiting.
    const bool ended = PumpUntil(
        [&] {
            start.windowSeen = start.windowSeen || WaitForProcessWindow(start.process.Id(), L"", 0) != nullptr;
            return !start.process.Running();
        },
        timeoutMs);
    // Covers the start itself as well as the run. It is set at the deadline too, while exitCode
    // then keeps its STILL_ACTIVE because the wait after it is skipped.
    start.ranMs = watch.ElapsedMs();
    return ended && start.process.WaitForExit(0, &start.exitCode);
}

std::vector<HWND> FocusgateWindows()
{
    std::vector<HWND> windows;
    // A null parent searches the top-level windows, and each search resumes behind the window
    // found last. Hidden dialogs with the same caption are passed over.
    for (HWND window = FindWindowExW(nullptr, nullptr, WC_DIALOG, FOCUSGATE_CAPTION); window;
         window = FindWindowExW(nullptr, window, WC_DIALOG, FOCUSGATE_CAPTION)) {
        if (IsWindowVisible(window))
            windows.push_back(window);
    }
    return windows;
}

std::vector<std::wstring> SelectorItems(HWND dialog)
{
    return Items(GetDlgItem(dialog, IDC_RUNNING_APPS), CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}

std::size_t CountItems(HWND dialog, const std::wstring& name)
{
    const auto items = SelectorItems(dialog);
    return static_cast<std::size_t>(std::count(items.begin(), items.end(), name));
}

std::vector<std::wstring> MonitoredLines(HWND dialog)
{
    return Items(GetDlgItem(dialog, IDC_MONITORED_APPS), LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
}

bool SelectApp(HWND dialog, const std::wstring& name)
{
    HWND selector = GetDlgItem(dialog, IDC_RUNNING_APPS);
    // The start index of -1 makes the search cover the list from its first item.
    const LRESULT index =
        SendMessageW(selector, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
    if (index == CB_ERR)
        return false;
    // The control answers with the index it selected, or CB_ERR, so comparing the two confirms the
    // selection.
    return SendMessageW(selector, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == index;
}

bool AddApp(const FocusgateProcess& focusgate, const std::wstring& name)
{
    if (!SelectApp(focusgate.Dialog(), name))
        return false;
    // Goes through Command, not Click, to leave the foreground alone. The list is then read again
    // until a whole line equals the name; a name listed beforehand passes on the first read.
    focusgate.Command(IDC_ADD);
    return PumpUntil([&] {
        const auto lines = MonitoredLines(focusgate.Dialog());
        return std::find(lines.begin(), lines.end(), name) != lines.end();
    });
}

bool OffPictureShows(HWND dialog)
{
    // IsWindowVisible also asks the parents, so the picture counts as hidden while the dialog
    // itself is hidden.
    return IsWindowVisible(GetDlgItem(dialog, IDC_IMAGE_OFF)) != FALSE;
}

bool WarningShows(HWND dialog)
{
    return IsWindowVisible(GetDlgItem(dialog, WARNING_LABEL_ID)) != FALSE;
}

bool FocusgateProcess::Start(const std::wstring& arguments)
{
    return StartFrom(BuiltProgram(L"Focusgate.exe"), arguments);
}

bool FocusgateProcess::StartFrom(const std::wstring& program, const std::wstring& arguments)
{
    return process.Start(program, arguments) && AwaitDialog();
}

bool FocusgateProcess::StartElevatedFrom(const std::wstring& program, const std::wstring& arguments)
{
    return process.StartElevated(program, arguments) && AwaitDialog();
}

bool FocusgateProcess::StartWithDescriptor(const wchar_t* sddl)
{
    return process.StartWithDescriptor(BuiltProgram(L"Focusgate.exe"), L"", sddl) && AwaitDialog();
}

// The last step of every start. The caption can find the dialog before it is shown, so visibility
// is waited for separately; the callers' && skips both waits when no process started.
bool FocusgateProcess::AwaitDialog()
{
    dialog = WaitForStartedWindow(process, FOCUSGATE_CAPTION);
    return dialog != nullptr && PumpUntil([&] { return IsWindowVisible(dialog) != FALSE; });
}

void FocusgateProcess::Click(int id) const
{
    SendMessageW(Control(id), BM_CLICK, 0, 0);
}

void FocusgateProcess::Command(int id) const
{
    // Carries what a real button press sends its parent, the identifier with BN_CLICKED and the
    // control's handle, but no mouse input reaches the button. Being sent, it returns only after
    // the dialog has handled it.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(id)));
}

bool FocusgateProcess::CloseAndWait(DWORD timeoutMs, DWORD* exitCode)
{
    // Posted, not sent, so the call returns at once and the timeout covers the closing as well.
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    return process.WaitForExit(timeoutMs, exitCode);
}
