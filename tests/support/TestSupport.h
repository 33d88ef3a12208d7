// Test helpers: child processes the test owns, polling with a deadline, the
// programs built beside the tests, and reading the stand-in's log.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "StandInLog.h"
#include "core/Owners.h"
#include "resources/resource.h"

// How long a test waits for something that normally takes milliseconds.
constexpr DWORD DEFAULT_DEADLINE_MS = 10000;

// Pumps this thread's messages and re-checks the condition until it holds or the
// deadline passes. True when it held.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = DEFAULT_DEADLINE_MS);

// Pumps this thread's messages for the given time: for checking that nothing happens.
void PumpFor(DWORD milliseconds);

// Pumps for the given time; false as soon as the condition fails once.
bool HoldsFor(const std::function<bool()>& condition, DWORD milliseconds);

// How long to pump after a positive event to see that nothing else follows: the
// watcher polls every 10 ms, so this spans many passes.
constexpr DWORD QUIET_PERIOD_MS = 400;

// The folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();
// A program built beside the tests, such as StandIn.exe.
std::wstring BuiltProgram(const std::wstring& fileName);

// A folder this call created, with a trailing backslash; it lives under the build tree,
// which ./dev test clears of them before each run. Empty when none can be made.
std::wstring MakeScratchFolder(const std::wstring& name);

// True when running under Wine.
bool RunningUnderWine();

// Begins the line a test prints when Wine had to start one of its programs twice.
constexpr char START_REPEATED_MARK[] = "[start repeated]";

// A process the test started; terminated (if still running) and released on scope exit.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&&) = default;
    ChildProcess& operator=(ChildProcess&&) = default;
    ~ChildProcess() { Terminate(); }

    // Starts program with the given arguments; false when it cannot be started.
    bool Start(const std::wstring& program, const std::wstring& arguments);
    // Starts it as Start does, but other processes of this user may open it only for
    // SYNCHRONIZE, PROCESS_QUERY_LIMITED_INFORMATION and PROCESS_TERMINATE: how an
    // elevated program looks to a program of ordinary rights. This handle keeps full access.
    bool StartRestricted(const std::wstring& program, const std::wstring& arguments);
    void Terminate();
    // Waits for the process to end; its exit code, or none at the deadline.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode);

    DWORD Id() const { return processId; }
    HANDLE Handle() const { return process.Get(); }
    bool Running() const;

private:
    UniqueHandle process;
    DWORD processId = 0;
};

// The first top-level window of the process with the given title (empty: the first
// visible one, whatever its title); null at the deadline.
HWND WaitForProcessWindow(DWORD processId, const std::wstring& title, DWORD timeoutMs = DEFAULT_DEADLINE_MS);

// Says on standard error why a started program showed no window in time: still running
// (slow) or ended, with its exit code. The caller's assertion can only report false.
void ReportMissingWindow(const ChildProcess& process, const std::wstring& title);

// The stand-in voice changer, started with a log file; its window is known once Start returns.
class StandInChanger {
public:
    // Each Start logs to a new file of its own.
    StandInChanger() = default;
    // Every Start appends to this log, emptied here.
    explicit StandInChanger(std::wstring logFile);
    // extraArguments: for example L"--block 3000" or L"--exit-after 500".
    bool Start(const std::wstring& extraArguments = L"");
    void Stop();
    HWND Window() const { return window; }
    DWORD Id() const { return process.Id(); }
    // The logged lines that record a command, in arrival order.
    std::vector<std::string> LoggedCommands() const;
    // The same commands, read back field by field.
    std::vector<LoggedCommand> ReceivedCommands() const;
    // Just the payload texts, such as "2|1".
    std::vector<std::string> ReceivedPayloads() const;
    bool WaitForPayloadCount(std::size_t count, DWORD timeoutMs = DEFAULT_DEADLINE_MS) const;
    // Waits for the stand-in to end by itself; its exit code, or none at the deadline.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode) { return process.WaitForExit(timeoutMs, exitCode); }

private:
    ChildProcess process;
    std::wstring logPath;
    bool keepsLog = false;
    HWND window = nullptr;
};

// Asks once to move the foreground to the window, in the ways Windows grants a test
// driver that is not in front itself; true when the system took the request.
bool RequestForeground(HWND window);

// Brings a window to the front and waits until it has stayed there for 100 ms.
bool BringToFront(HWND window, DWORD timeoutMs = DEFAULT_DEADLINE_MS);

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

// The main window's caption, by which tests find a running Focusgate.
constexpr wchar_t FOCUSGATE_CAPTION[] = L"" MAIN_CAPTION;

// Focusgate.exe started as its own process; its dialog is known once Start returns.
class FocusgateProcess {
public:
    // arguments: the command-line text after the program name (any text: the plain look).
    bool Start(const std::wstring& arguments = L"");
    // The same from another copy of the program, such as one in a scratch folder.
    bool StartFrom(const std::wstring& program, const std::wstring& arguments = L"");
    HWND Dialog() const { return dialog; }
    HWND Control(int id) const { return GetDlgItem(dialog, id); }
    // Presses a button the way a click does; like a click, it may bring Focusgate to the front.
    void Click(int id) const;
    // Sends the dialog the button's WM_COMMAND, leaving the foreground where it is.
    void Command(int id) const;
    // Asks the window to close (the close box) and waits for the process to end.
    bool CloseAndWait(DWORD timeoutMs, DWORD* exitCode);
    ChildProcess& Process() { return process; }

private:
    ChildProcess process;
    HWND dialog = nullptr;
};
