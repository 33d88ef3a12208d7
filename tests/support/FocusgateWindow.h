// Focusgate.exe as its own process, and its main window read and driven from another
// process: its lists, its pictures and its warning, as a user sees and uses them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "resources/resource.h"

// The main window's caption, by which tests find a running Focusgate.
constexpr wchar_t FOCUSGATE_CAPTION[] = L"" MAIN_CAPTION;
// The main window's background in its own colours (not the plain look).
constexpr COLORREF FOCUSGATE_BACKGROUND = RGB(62, 115, 186);

// Focusgate.exe started as its own process; its dialog is known once Start returns.
class FocusgateProcess {
public:
    // arguments: the command-line text after the program name (any text: the plain look).
    bool Start(const std::wstring& arguments = L"");
    // The same from another copy of the program, such as one in a scratch folder.
    bool StartFrom(const std::wstring& program, const std::wstring& arguments = L"");
    // The same through ChildProcess::StartElevated, for a build that asks for
    // administrator's rights.
    bool StartElevatedFrom(const std::wstring& program, const std::wstring& arguments = L"");
    // The same through ChildProcess::StartWithDescriptor: a Focusgate that other
    // processes may open only as the descriptor (SDDL) grants, as another user's looks.
    bool StartWithDescriptor(const wchar_t* sddl);
    HWND Dialog() const { return dialog; }
    HWND Control(int id) const { return GetDlgItem(dialog, id); }
    // Presses a button the way a click does; like a click, it may bring Focusgate to the front.
    void Click(int id) const;
    // Sends the dialog the button's WM_COMMAND, leaving the foreground where it is.
    void Command(int id) const;
    // Asks the window to close (the close box) and waits for the process to end.
    bool CloseAndWait(DWORD timeoutMs, DWORD* exitCode);
    ChildProcess& Process() { return process; }

private:
    // Waits for the started process's dialog to show.
    bool AwaitDialog();

    ChildProcess process;
    HWND dialog = nullptr;
};

// One more start of Focusgate.exe, watched from its start to its end: what a second
// start did beside a running one.
struct WatchedStart {
    ChildProcess process;
    bool windowSeen = false; // a visible window of its process showed at some look
    DWORD exitCode = STILL_ACTIVE;
    double ranMs = 0;
};

// Starts it with a command line (which it must ignore) and pumps until it ends; false
// when it did not start or was still running at the deadline.
bool StartAndWatchToTheEnd(WatchedStart& start, DWORD timeoutMs = DEFAULT_DEADLINE_MS);

// The visible Focusgate main windows, of any process.
std::vector<HWND> FocusgateWindows();

// The selector's items in the control's (sorted) order.
std::vector<std::wstring> SelectorItems(HWND dialog);
// How many selector items have exactly this text.
std::size_t CountItems(HWND dialog, const std::wstring& name);
// The list box's lines in the control's (sorted) order.
std::vector<std::wstring> MonitoredLines(HWND dialog);
// Selects the selector item with exactly this text, as a user's pick does; false when absent.
bool SelectApp(HWND dialog, const std::wstring& name);

// Selects the application and sends Add without moving the foreground; true once
// the list box shows it.
bool AddApp(const FocusgateProcess& focusgate, const std::wstring& name);

// Visible OFF picture: OFF shows; hidden: the ON picture behind it shows.
bool OffPictureShows(HWND dialog);
// The warning label, the first control with identifier -1.
bool WarningShows(HWND dialog);
