// The frame host and packaged apps as tests meet them, both TestApp copies: one copied
// as ApplicationFrameHost.exe showing frames of the system's frame class, and others
// each putting a window of a packaged app's class into one of those frames from its
// own process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "TestApps.h"
#include "TestSupport.h"
#include "system/WindowProcess.h"

// The file name under which the system's frame host runs.
constexpr wchar_t FRAME_HOST_NAME[] = L"ApplicationFrameHost.exe";

// The stand-in frame host running.
class FrameHostProcess {
public:
    // Copies TestApp.exe as ApplicationFrameHost.exe and starts it with that many
    // frames, titled title, title #2, ...
    bool Start(const std::wstring& title, int frameCount);
    HWND Frame(std::size_t index) const { return frames.at(index); }

private:
    RunningApp host;
    std::vector<HWND> frames;
};

// The process of the app inside the frame, read here without the program's reader: the
// owner of a child of class APP_CORE_WINDOW_CLASS that another process owns. The frame's
// own process (the host) while the frame holds no such child: the app is suspended,
// minimised or closing.
DWORD FramedAppProcess(HWND frame);

// A stand-in packaged app running, its window a child of a frame of another process.
class FramedApp {
public:
    // Starts the program (a TestApp copy) with its window inside the frame; true once
    // the window is there. className: the window's class; extraArguments: for example
    // L"--refuse", an app that refuses to be opened.
    bool Start(const std::wstring& program, HWND frame, const std::wstring& className = APP_CORE_WINDOW_CLASS,
               const std::wstring& extraArguments = L"");
    // Asks the app's window to close, as the system closes an app; true once the
    // program has ended and its window has left the frame.
    bool End();
    DWORD Id() const { return process.Id(); }

private:
    ChildProcess process;
    HWND window = nullptr;
};
