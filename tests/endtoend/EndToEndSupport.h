// Helpers for driving Focusgate.exe from outside: reading its controls across
// processes, and starting copies of TestApp as the applications a user works in.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

// The selector's items in the control's (sorted) order.
std::vector<std::wstring> SelectorItems(HWND dialog);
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

// TestApp.exe copied to <scratch>\<folder>\<fileName>; the copy's full path.
std::wstring CopyTestApp(const std::wstring& folder, const std::wstring& fileName);

// A TestApp copy running with one window, found by its title.
struct RunningApp {
    ChildProcess process;
    HWND window = nullptr;
    bool Start(const std::wstring& path, const std::wstring& title);
};

// TestApp.exe copied to a path of 270 code units whose last 15 are fileName (15
// code units, such as LongPathApp.exe): cut to 259, the path would lose its name.
// Made with the \\?\ prefix that lifts the MAX_PATH limit. The copy's full path.
std::wstring CopyTestAppToLongPath(const std::wstring& fileName);

// A TestApp from a path of 260 or more code units. CreateProcessW refuses such a
// path, so it is started by a Linux shell running Wine (only under Wine). The handle
// CreateProcessW gives is the shell's, so the process is known by its window and
// ended through it on scope exit.
class LongPathApp {
public:
    LongPathApp() = default;
    LongPathApp(const LongPathApp&) = delete;
    LongPathApp& operator=(const LongPathApp&) = delete;
    ~LongPathApp();
    bool Start(const std::wstring& path, const std::wstring& title);
    HWND window = nullptr;
};

// How long a test pumps after a positive event to see that nothing else follows:
// the watcher polls every 10 ms, so this spans many passes.
constexpr DWORD QUIET_PERIOD_MS = 400;

// Pumps for the given time; false as soon as the condition fails once.
bool HoldsFor(const std::function<bool()>& condition, DWORD milliseconds);

// The payloads the stand-in logged, joined for compact comparisons: "2|0 2|1".
std::string Joined(const std::vector<std::string>& payloads);
