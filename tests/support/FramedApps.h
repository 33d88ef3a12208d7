// The frame host and packaged apps as tests meet them: FrameHost.exe copied as
// ApplicationFrameHost.exe, showing frames, and PackagedApp.exe copies, each putting
// its window into one of those frames from its own process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/WindowProcess.h"

// The file name under which the system's frame host runs.
constexpr wchar_t FRAME_HOST_NAME[] = L"ApplicationFrameHost.exe";

// A program built beside the tests (FrameHost.exe, PackagedApp.exe) copied to a new
// scratch folder as fileName; the copy's full path, or empty when it cannot be made.
std::wstring CopyBuiltProgramAs(const std::wstring& builtName, const std::wstring& folder,
                                const std::wstring& fileName);

// The stand-in frame host running, its frames found by their titles.
class FrameHostProcess {
public:
    // Copies FrameHost.exe as ApplicationFrameHost.exe and starts it with one frame per title.
    bool Start(const std::vector<std::wstring>& titles);
    HWND Frame(std::size_t index) const { return frames.at(index); }
    DWORD Id() const { return process.Id(); }

private:
    ChildProcess process;
    std::vector<HWND> frames;
};

// A stand-in packaged app running, its window a child of a frame of another process.
class FramedApp {
public:
    // Starts the program (a PackagedApp.exe copy) with its window inside the frame;
    // true once the window is there. className: the window's class.
    bool Start(const std::wstring& program, HWND frame, const std::wstring& className = APP_CORE_WINDOW_CLASS);
    // Asks the app's window to close, as the system closes an app; true once the
    // program has ended and its window has left the frame.
    bool End();
    HWND Window() const { return window; }
    DWORD Id() const { return process.Id(); }

private:
    ChildProcess process;
    HWND frame = nullptr;
    HWND window = nullptr;
};

// The child of the given class that the process owns inside the window; null when none.
HWND FindChildOf(HWND parent, const std::wstring& className, DWORD processId);
