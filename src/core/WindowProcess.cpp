// Reads which process stands behind a window, looking into the frame host's frames.
#include "core/WindowProcess.h"

#include <cwchar>
#include <iterator>

DWORD WindowOwner(HWND window)
{
    DWORD processId = 0;
    if (window)
        GetWindowThreadProcessId(window, &processId);
    return processId;
}

bool IsAppFrame(HWND window)
{
    // One code unit more than the class name holds, so a longer name is told apart
    // from a cut one.
    wchar_t className[std::size(APP_FRAME_CLASS) + 1] = {};
    const int length = GetClassNameW(window, className, static_cast<int>(std::size(className)));
    return length == static_cast<int>(std::size(APP_FRAME_CLASS) - 1) && std::wcscmp(className, APP_FRAME_CLASS) == 0;
}

DWORD FramedAppProcess(HWND frame)
{
    const DWORD host = WindowOwner(frame);
    // Only the frame's direct children are searched: that is where the system puts
    // the app's window. The host may hold windows of that class of its own.
    HWND child = nullptr;
    while ((child = FindWindowExW(frame, child, APP_CORE_WINDOW_CLASS, nullptr)) != nullptr) {
        const DWORD owner = WindowOwner(child);
        if (owner && owner != host)
            return owner;
    }
    return host;
}

WindowProcess ReadWindowProcess(HWND window)
{
    if (IsAppFrame(window))
        return {FramedAppProcess(window), true};
    return {WindowOwner(window), false};
}
