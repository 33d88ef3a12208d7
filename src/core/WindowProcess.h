// The process a user sees behind a window: its owner, or for a packaged app the app
// inside the frame that the frame host draws around it.
#pragma once

#include <windows.h>

// The class of the frame that the frame host (ApplicationFrameHost.exe) owns around a
// packaged (UWP) app's window, and the class of that app's own window, a child of the frame.
constexpr wchar_t APP_FRAME_CLASS[] = L"ApplicationFrameWindow";
constexpr wchar_t APP_CORE_WINDOW_CLASS[] = L"Windows.UI.Core.CoreWindow";

// The process that owns the window; 0 for a null or destroyed window.
DWORD WindowOwner(HWND window);

// True when the window is a frame of the frame host, by its class.
bool IsAppFrame(HWND window);

// The process of the app inside the frame: the owner of a child of class
// APP_CORE_WINDOW_CLASS that another process owns. The frame's own process (the host)
// while the frame holds no such child: the app is suspended, minimised or closing.
DWORD FramedAppProcess(HWND frame);

// The process a user works in while a window is in front.
struct WindowProcess {
    DWORD processId = 0; // FramedAppProcess for a frame, the owner for every other window
    bool frame = false;  // a frame: its app can join or leave it while it stays in front
};

// Reads the class once, and searches the children only of a frame.
WindowProcess ReadWindowProcess(HWND window);
