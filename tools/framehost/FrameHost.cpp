// Stand-in for the system's frame host, for tests: copied as ApplicationFrameHost.exe,
// it shows top-level frames of the class the system's frames have, into which a
// stand-in packaged app (tools/packagedapp) puts its own window as a child.
//
//   FrameHost.exe [--title TEXT]...
//
// One frame per --title, two ("Frame 1", "Frame 2") without any. Each frame holds a
// title bar child of the host's own, as the system's frames do, and ends the program
// when the last frame is closed.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

// The frame's class comes from the program itself.
#include "core/WindowProcess.h"

namespace {

// The class of the host's own child in each of the system's frames.
constexpr wchar_t TITLE_BAR_CLASS[] = L"ApplicationFrameTitleBarWindow";
constexpr int TITLE_BAR_HEIGHT = 32;

std::vector<std::wstring> ParseTitles()
{
    std::vector<std::wstring> titles;
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; args && i + 1 < count; ++i) {
        if (std::wstring(args[i]) == L"--title")
            titles.emplace_back(args[++i]);
    }
    LocalFree(args);
    if (titles.empty())
        titles = {L"Frame 1", L"Frame 2"};
    return titles;
}

int openFrames = 0;

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY && --openFrames == 0)
        PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, int colour)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(colour + 1));
    windowClass.lpszClassName = name;
    return RegisterClassW(&windowClass) != 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    if (!RegisterWindowClass(instance, APP_FRAME_CLASS, FrameProc, COLOR_WINDOW) ||
        !RegisterWindowClass(instance, TITLE_BAR_CLASS, DefWindowProcW, COLOR_ACTIVECAPTION))
        return 1;
    const std::vector<std::wstring> titles = ParseTitles();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const int offset = 30 * static_cast<int>(i);
        HWND frame = CreateWindowExW(0, APP_FRAME_CLASS, titles[i].c_str(), WS_OVERLAPPEDWINDOW, 200 + offset,
                                     200 + offset, 360, 240, nullptr, nullptr, instance, nullptr);
        if (!frame)
            return 1;
        ++openFrames;
        CreateWindowExW(0, TITLE_BAR_CLASS, L"", WS_CHILD | WS_VISIBLE, 0, 0, 360, TITLE_BAR_HEIGHT, frame, nullptr,
                        instance, nullptr);
        // Shown without activation: the test decides what comes to the front.
        ShowWindow(frame, SW_SHOWNOACTIVATE);
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
