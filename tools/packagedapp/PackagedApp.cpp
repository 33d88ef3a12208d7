// Stand-in for a packaged (UWP) app, for tests: its only window is a child, of the
// class a packaged app's window has, inside a frame that another process owns (the
// stand-in frame host, tools/framehost), as the system puts a packaged app's window
// into the frame host's frame.
//
//   PackagedApp.exe --parent HANDLE [--class NAME]
//
// --parent HANDLE  the frame, as the decimal value of its window handle
// --class NAME     the child's class instead of Windows.UI.Core.CoreWindow
//
// The program ends when its window is asked to close (WM_CLOSE), or with its frame.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

// The app window's class comes from the program itself.
#include "core/WindowProcess.h"

namespace {

// Below the title bar the frame host keeps in each frame.
constexpr int TITLE_BAR_HEIGHT = 32;

struct Options {
    HWND parent = nullptr;
    std::wstring className = APP_CORE_WINDOW_CLASS;
};

Options ParseOptions()
{
    Options parsed;
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; args && i + 1 < count; i += 2) {
        const std::wstring name = args[i];
        if (name == L"--parent")
            parsed.parent = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(args[i + 1], nullptr, 10)));
        else if (name == L"--class")
            parsed.className = args[i + 1];
    }
    LocalFree(args);
    return parsed;
}

LRESULT CALLBACK AppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    const Options options = ParseOptions();
    if (!IsWindow(options.parent))
        return 1;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = AppWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1);
    windowClass.lpszClassName = options.className.c_str();
    if (!RegisterClassW(&windowClass))
        return 1;
    // Created inside the frame: moving an existing window into another process's
    // window with SetParent does not work under Wine.
    RECT client{};
    GetClientRect(options.parent, &client);
    if (!CreateWindowExW(0, options.className.c_str(), L"", WS_CHILD | WS_VISIBLE, 0, TITLE_BAR_HEIGHT, client.right,
                         client.bottom - TITLE_BAR_HEIGHT, options.parent, nullptr, instance, nullptr))
        return 1;

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
