// The process a user sees behind a window: its owner, or for a packaged app the app
// inside the frame that the frame host draws around it, or for the ghost Windows shows
// over a hung window the application of that window. And the shell's windows that a
// user only passes through on the way from one application to another, and the panels
// Windows shows over an application.
#pragma once

#include <windows.h>

#include <string_view>

// The class of the frame that the frame host (ApplicationFrameHost.exe) owns around a
// packaged (UWP) app's window, and the class of that app's own window, a child of the frame.
constexpr wchar_t APP_FRAME_CLASS[] = L"ApplicationFrameWindow";
constexpr wchar_t APP_CORE_WINDOW_CLASS[] = L"Windows.UI.Core.CoreWindow";

// The class of the window the desktop window manager (dwm.exe) shows in place of a
// top-level window that has stopped answering, at its place and size, while the
// system hides the hung window itself.
constexpr wchar_t GHOST_WINDOW_CLASS[] = L"Ghost";

// Windows of the shell that stand in front while the user goes from one application to
// another: no application of their own. The shell registers them in this letter case.
constexpr std::wstring_view SHELL_TRANSIT_CLASSES[] = {
    L"MultitaskingViewFrame",               // Alt+Tab and Task View, Windows 10
    L"XamlExplorerHostIslandWindow",        // Alt+Tab, Task View and Snap Assist, Windows 11
    L"TaskSwitcherWnd",                     // Alt+Tab, Windows 7 and 8
    L"TaskSwitcherOverlayWnd",              // Alt+Tab's overlay, Windows 7 and 8
    L"#32771",                              // the system's own task switch window, the classic Alt+Tab
    L"ForegroundStaging",                   // the shell's staging window during a switch
    L"Shell_TrayWnd",                       // the taskbar on the main monitor
    L"Shell_SecondaryTrayWnd",              // the taskbar on every other monitor
    L"TaskListThumbnailWnd",                // the taskbar's window previews
    L"NotifyIconOverflowWindow",            // the hidden notification icons, Windows 10
    L"TopLevelWindowForOverflowXamlIsland", // the hidden notification icons, Windows 11
};

// Programs of Windows whose windows are panels shown over the application in front and
// closed again a moment later: no application of their own, unless the user monitors
// one. By file name, in any letter case, as Windows treats file names; the Start menu,
// search and the lock screen are programs of their own names and stay applications.
constexpr std::wstring_view SHELL_PANEL_PROGRAMS[] = {
    L"ShellHost.exe",           // Quick Settings, Cast and the volume mixer, Windows 11 24H2 on
    L"ShellExperienceHost.exe", // the notification centre and calendar, a clicked toast; on
                                // Windows 10 the Action Center and the network and clock flyouts
    L"GameBar.exe",             // Xbox Game Bar, Windows 10 and 11
    L"ScreenClippingHost.exe",  // the screen snipping overlay, Windows 10 and 11
    L"TextInputHost.exe",       // the emoji and clipboard panel, Windows 10 and 11
    L"Widgets.exe",             // the widgets board (Win+W, the weather on the taskbar), Windows 11
    L"WidgetBoard.exe",         // the same board on recent Windows 11 (23H2 on)
    L"CredentialUIBroker.exe",  // Windows' sign-in prompt over the program that asked: Windows
                                // Hello, a PIN, a security key, "Windows Security"; 10 and 11
};

// True when the path's file name, the text after its last backslash, is one of
// SHELL_PANEL_PROGRAMS; compared ordinally without regard to letter case.
bool IsShellPanelPath(std::wstring_view path);

// What a window is to the watcher, by its class alone.
enum class WindowKind {
    Ordinary, // an application's window: every window of no listed class
    AppFrame, // a frame of the frame host, whose app can join or leave while it stays in front
    // A window of one of SHELL_TRANSIT_CLASSES, whatever process owns it; as read behind
    // a window, also a ghost whose hung window is not known, which the user passes
    // through in the same way until the hung window answers again.
    ShellTransit,
    Ghost, // of class GHOST_WINDOW_CLASS: only by class; read behind, it is its hung window
};

// Reads the window's class once; Ordinary for a null or destroyed window.
WindowKind ReadWindowKind(HWND window);

// The shape of user32's HungWindowFromGhostWindow: the hung window a ghost stands for,
// null for a window that is no ghost; tests hand in their own.
using GhostResolver = HWND (*)(HWND ghost);

// user32's HungWindowFromGhostWindow, looked up by name at each call (it is in no SDK
// header, and only a ghost coming to the front asks); null where user32 has no such
// export, as under Wine.
HWND HungWindowOfGhost(HWND ghost);

// The process that owns the window; 0 for a null or destroyed window.
DWORD WindowOwner(HWND window);

// What stands behind a window, with what looking into the same frame again needs. A
// ghost is read as the hung window it stands for, by the same rules: its kind, its
// process and, for a frame, the frame's app. So the window read is not always the window
// that processId owns: appWindow names that one.
struct WindowProcess {
    WindowKind kind = WindowKind::Ordinary; // never Ghost
    // The owner; for a frame, the owner of its first child of class APP_CORE_WINDOW_CLASS
    // that another process owns, or the frame's own (the host) while it holds no such
    // child: the app is suspended, minimised or closing. 0 for a transit window.
    DWORD processId = 0;
    DWORD frameHost = 0; // a frame's owner: it cannot change while the same frame stays
    // The window that processId owns: the window read, or the hung window behind a ghost;
    // for a frame, the frame's child of the app, or the frame itself while it holds none.
    // Null when processId is 0.
    HWND appWindow = nullptr;
    HWND frame = nullptr; // the frame looked into: the window read, or the hung window behind a ghost
};

// Reads the class once (behind a ghost, the hung window's too), and searches the
// children only of a frame; a transit window's owner is not read. A ghost is resolved
// through resolveGhost and the hung window read in its place; a ghost that resolves to
// no window (or to a ghost) is passed through as a transit window, never counted as the
// window manager's process that shows it.
WindowProcess ReadWindowProcess(HWND window, GhostResolver resolveGhost = HungWindowOfGhost);

// Looks into the same frame again, as read into behind; true when the process behind it
// changed. One question to the system while the app window found last is still the
// first of its class in the frame, or while the frame holds none.
bool LookIntoFrameAgain(WindowProcess& behind);
