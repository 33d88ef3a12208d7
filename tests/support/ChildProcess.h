// Processes a test starts and owns: where the programs built beside the tests lie,
// scratch folders, the start itself (with Wine's one loud second start), and waiting
// for a process's window.
#pragma once

#include <windows.h>

#include <string>

#include "Waiting.h"
#include "core/Owners.h"

// The folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();
// A program built beside the tests, such as StandIn.exe.
std::wstring BuiltProgram(const std::wstring& fileName);

// A folder this call created, with a trailing backslash; it lives under the build tree,
// which ./dev test clears of them before each run. Empty when none can be made.
std::wstring MakeScratchFolder(const std::wstring& name);

// The argument in double quotes, for a command line.
std::wstring QuoteArgument(const std::wstring& argument);

// True when running under Wine.
bool RunningUnderWine();
// The major version of the Wine this runs under (8, 10); 0 when not under Wine.
int WineMajorVersion();

// Begins the line a test prints when Wine had to start one of its programs twice.
constexpr char START_REPEATED_MARK[] = "[start repeated]";
// Begins the line a test prints when a program it started crashed.
constexpr char CRASH_MARK[] = "[crash]";

// Whether a started process joins the job that ends this test program's children.
enum class Job { Joined, LeftOut };

// CreateProcessW with Wine's one loud second start; says on standard error why a start
// failed. application may be null: the command line's first word names the program.
// The new process joins a job that ends it when this test program ends, however that
// ends: a crashed test leaves nothing running in its session. A Linux shell is left
// out: under Wine 10 a shell that started a program from a path of more than MAX_PATH
// was seen to end every other process of the job, each with code 0.
bool CreateProcessLoudly(const wchar_t* application, const std::wstring& commandLine, SECURITY_ATTRIBUTES* security,
                         PROCESS_INFORMATION* info, Job job = Job::Joined);

// Ends this test program, naming the program and its exception code, when a program a
// test started (a ChildProcess still held) has ended by an exception. The waits call it
// (PumpUntil and all built on it), so a test waiting for a window or a log line from a
// crashed program ends within a tenth of a second instead of at its deadline.
void EndIfAStartedProgramCrashed();

// A process the test started; terminated (if still running) and released on scope exit.
// If it ends by an exception (a crash: its exit code is the exception's), the next wait
// of this test program says so and ends it with that code, failing its test.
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
    // Starts it as Start does, but other processes may open it only for SYNCHRONIZE and
    // PROCESS_TERMINATE: a game whose protection refuses even limited query access. This
    // handle keeps full access.
    bool StartRefusing(const std::wstring& program, const std::wstring& arguments);
    // Starts it as Start does, with the descriptor written in SDDL.
    bool StartWithDescriptor(const std::wstring& program, const std::wstring& arguments, const wchar_t* sddl);
    // Starts it as the shell starts a program with "Run as administrator" (ShellExecuteExW,
    // verb runas): elevated where the user has a full token beside a limited one. Wine 10
    // starts it so without asking; Windows asks the user first (UAC). CreateProcessW is no
    // way there: Windows refuses such a program (740), Wine 10 starts it limited.
    bool StartElevated(const std::wstring& program, const std::wstring& arguments);
    void Terminate();
    // Waits for the process to end; its exit code, or none at the deadline.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode);

    DWORD Id() const { return processId; }
    HANDLE Handle() const { return process.Get(); }
    bool Running() const;

private:
    // Every start: security is the new process's descriptor, or null for the default.
    bool Launch(const std::wstring& program, const std::wstring& arguments, SECURITY_ATTRIBUTES* security);
    // Takes over a started process's handle, for the waits' look too.
    void Own(HANDLE started);

    UniqueHandle process;
    DWORD processId = 0;
};

// The descriptor that grants everyone only SYNCHRONIZE and PROCESS_TERMINATE (0x100001),
// in a protected list (no inherited entries): what StartRefusing gives, and what TestApp's
// --refuse sets on itself.
constexpr wchar_t REFUSING_DESCRIPTOR[] = L"D:P(A;;0x100001;;;WD)";

// The error with which this process's OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION) on
// the process fails; 0 when it opens. A test of a refusing program wants
// ERROR_ACCESS_DENIED here first, so that it never passes on one that does not refuse.
DWORD LimitedQueryError(DWORD processId);

// The image name, in the native form, that NtQuerySystemInformation(SystemProcessIdInformation)
// gives for the process, asked of ntdll itself; empty when it gives none.
std::wstring NativeImageNameById(DWORD processId);

// True when the system answers that question for this process's own id: what decides
// whether a test of the record runs, not the Wine version.
bool SystemRecordAnswersById();

// For a case whose pass is the crash line (the CrashPass cases, tests/CMakeLists.txt):
// waits for the process to end, when the waits' look ends this test program with the
// line. Returns only when that did not happen, saying what happened instead.
std::string AwaitTheCrashLine(const ChildProcess& process, DWORD timeoutMs);

// The first top-level window of the process with the given title (empty: the first
// visible one, whatever its title); null at the deadline.
HWND WaitForProcessWindow(DWORD processId, const std::wstring& title, DWORD timeoutMs = DEFAULT_DEADLINE_MS);

// Says on standard error why a started program showed no window in time: still running
// (slow) or ended, with its exit code. The caller's assertion can only report false.
void ReportMissingWindow(const ChildProcess& process, const std::wstring& title);

// WaitForProcessWindow for a process just started, reporting a missing window.
HWND WaitForStartedWindow(const ChildProcess& process, const std::wstring& title);
