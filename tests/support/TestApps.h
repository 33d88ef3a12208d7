// Copies of TestApp.exe as the applications a user works in: each started from a
// folder of its own, or from a path longer than MAX_PATH.
#pragma once

#include <windows.h>

#include <string>

#include "ChildProcess.h"

// TestApp.exe copied to a new scratch folder as fileName; the copy's full path, or
// empty when it cannot be made.
std::wstring CopyTestApp(const std::wstring& folder, const std::wstring& fileName);

// A TestApp copy running, its first window found by its title.
struct RunningApp {
    ChildProcess process;
    HWND window = nullptr;
    std::wstring startedFrom; // the path it was started from
    // extraArguments: for example L"--windows 2".
    bool Start(const std::wstring& programPath, const std::wstring& title, const std::wstring& extraArguments = L"");
    // Started with ChildProcess::StartRestricted: as an elevated program looks to others.
    bool StartRestricted(const std::wstring& programPath, const std::wstring& title);
    // Started with ChildProcess::StartRefusing, as a game that refuses to be opened, or
    // with another descriptor that refuses more (L"D:P" grants nothing at all).
    bool StartRefusing(const std::wstring& programPath, const std::wstring& title,
                       const wchar_t* sddl = REFUSING_DESCRIPTOR);

private:
    bool WaitForWindow(const std::wstring& title);
};

// TestApp.exe copied to a path whose folders take 255 code units, then fileName: with
// a name of 15 code units (LongPathApp.exe) that is 270, and cut to 259 the path would
// lose its name. Made with the \\?\ prefix that lifts the MAX_PATH limit. The copy's
// full path.
std::wstring CopyTestAppToLongPath(const std::wstring& fileName);

// A TestApp from a path of 260 or more code units. CreateProcessW refuses such a
// path, so a Linux shell starts it through Wine's loader (only under Wine). The handle
// CreateProcessW gives is the shell's, so the program is found by its window and
// ended through its process id on scope exit. The shell is left out of the children's
// job (CreateProcessLoudly): with a crashed test program, only the session's end ends it.
class LongPathApp {
public:
    LongPathApp() = default;
    LongPathApp(const LongPathApp&) = delete;
    LongPathApp& operator=(const LongPathApp&) = delete;
    ~LongPathApp();

    // False when it cannot be started, always so outside Wine. extraArguments: for
    // example L"--refuse", as no descriptor can be given to a start through the loader.
    bool Start(const std::wstring& path, const std::wstring& title, const std::wstring& extraArguments = L"");
    HWND Window() const { return window; }
    DWORD Id() const { return processId; }
    // The path it was started from.
    const std::wstring& Path() const { return path; }

private:
    std::wstring path;
    HWND window = nullptr;
    DWORD processId = 0;
};
