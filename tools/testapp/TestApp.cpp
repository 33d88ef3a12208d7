// A plain application window for tests and the demo: something to bring to the front.
//
//   TestApp.exe [--title TEXT] [--windows N] [--hidden] [--class NAME] [--parent HANDLE] [--tray]
//               [--refuse]
//
// --windows N opens N top-level windows, titled TEXT, TEXT #2, ...; --hidden shows none
// of them (it keeps Wine's desktop up during a test run without taking the foreground).
// --class NAME gives the windows that class instead of the program's own; given more
// than once, the first window gets the first class, the second the second, and windows
// beyond the last class that one: one copy then shows the shell's windows of several
// classes, as one explorer.exe does. --parent HANDLE (the decimal value of a window
// handle, of this or another process) makes them children filling that window: with
// them a copy stands in for the frame host (frames of class ApplicationFrameWindow) or
// for a packaged app (its window of class Windows.UI.Core.CoreWindow inside a frame of
// the host's process). Every window answers the messages of TrayProgram.h by opening a
// notification icon's menu from itself, as such programs do, closing it, or showing
// itself; --tray, which shows none of them, plays a program whose window is hidden.
// --refuse gives the process, before any window shows, a descriptor that grants everyone
// only SYNCHRONIZE and PROCESS_TERMINATE, as a game whose protection refuses to be opened:
// for a start through Wine's loader, which takes no descriptor.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "TrayProgram.h"
#include "core/CrashOnFault.h"

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"FocusgateTestApp";

struct Options {
    std::wstring title = L"Test application";
    int windows = 1;
    bool hidden = false;
    std::vector<std::wstring> classNames;
    HWND parent = nullptr;
    bool refuse = false;

    const std::wstring& ClassOf(int window) const
    {
        return classNames.at(std::min<std::size_t>(static_cast<std::size_t>(window), classNames.size() - 1));
    }
};

Options ParseOptions()
{
    Options parsed;
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; args && i < count; ++i) {
        const std::wstring name = args[i];
        if (name == L"--hidden" || name == L"--tray")
            parsed.hidden = true;
        else if (name == L"--title" && i + 1 < count)
            parsed.title = args[++i];
        else if (name == L"--windows" && i + 1 < count)
            parsed.windows = _wtoi(args[++i]);
        else if (name == L"--class" && i + 1 < count)
            parsed.classNames.emplace_back(args[++i]);
        else if (name == L"--refuse")
            parsed.refuse = true;
        else if (name == L"--parent" && i + 1 < count)
            parsed.parent = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(args[++i], nullptr, 10)));
    }
    LocalFree(args);
    if (parsed.classNames.empty())
        parsed.classNames.emplace_back(WINDOW_CLASS);
    return parsed;
}

int openWindows = 0;

// The same list as the tests' REFUSING_DESCRIPTOR, protected so nothing is inherited.
bool RefuseToBeOpened()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;0x100001;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    const bool set = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
                     SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return set;
}

// What a program does for a right click on its notification icon: the system requires
// the menu's owner to be the foreground window, so it brings its hidden window there
// first, then waits in the menu until it closes. The posted WM_NULL afterwards lets the
// menu close on the next click elsewhere.
void OpenTrayMenu(HWND window)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    AppendMenuW(menu, MF_STRING, 1, L"Open");
    AppendMenuW(menu, MF_STRING, 2, L"Next voice");
    SetForegroundWindow(window);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, 600, 500, 0, window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

LRESULT CALLBACK TestAppProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        if (--openWindows == 0)
            PostQuitMessage(0);
        break;
    // The menu's loop dispatches posted messages, so this one arrives while it is open.
    case TRAY_OPEN_MENU:
        OpenTrayMenu(window);
        return 0;
    case TRAY_CLOSE_MENU:
        EndMenu();
        return 0;
    case TRAY_SHOW_WINDOW:
        ShowWindow(window, SW_SHOWNA);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Created inside the parent: moving an existing window into another process's window
// with SetParent does not work under Wine.
HWND CreateChild(const Options& options, const std::wstring& className, const std::wstring& title, HINSTANCE instance)
{
    RECT client{};
    GetClientRect(options.parent, &client);
    return CreateWindowExW(0, className.c_str(), title.c_str(), WS_CHILD, 0, 0, client.right, client.bottom,
                           options.parent, nullptr, instance, nullptr);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    CrashOnFaultInOwnCode();
    const Options options = ParseOptions();
    // Before the first window: a test that finds the window finds a process that refuses.
    if (options.refuse && !RefuseToBeOpened())
        return 2;
    for (const std::wstring& className : options.classNames) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = TestAppProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = className.c_str();
        // A class named twice is registered once.
        if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return 1;
    }
    if (options.parent && !IsWindow(options.parent))
        return 1;

    for (int i = 0; i < options.windows; ++i) {
        const std::wstring title = i == 0 ? options.title : options.title + L" #" + std::to_wstring(i + 1);
        const std::wstring& className = options.ClassOf(i);
        HWND window = options.parent
                          ? CreateChild(options, className, title, instance)
                          : CreateWindowExW(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 480 + 30 * i,
                                            300 + 30 * i, 320, 200, nullptr, nullptr, instance, nullptr);
        if (!window)
            return 1;
        ++openWindows;
        // Shown without activation: the test decides what comes to the front.
        if (!options.hidden)
            ShowWindow(window, SW_SHOWNOACTIVATE);
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
