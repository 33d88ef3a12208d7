// Child processes and their windows; see ChildProcess.h.
#include "ChildProcess.h"

#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Text.h"

namespace {

struct WindowSearch {
    DWORD processId;
    const std::wstring* title;
    HWND found;
};

BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM lParam)
{
    auto& search = *reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId)
        return TRUE;
    if (search.title->empty()) {
        if (!IsWindowVisible(window))
            return TRUE;
    } else {
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        if (*search.title != title)
            return TRUE;
    }
    search.found = window;
    return FALSE;
}

// Every process the tests start is in this job. Closed when this program ends, also by a
// crash, it ends them: a test program's children would otherwise stay up in the session,
// and the next test would find their windows.
HANDLE ChildrenJob()
{
    static const UniqueHandle job = [] {
        UniqueHandle made(CreateJobObjectW(nullptr, nullptr));
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (made && !SetInformationJobObject(made.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            std::fprintf(stderr, "no job for the started programs: error %lu\n", GetLastError());
            made.Reset();
        }
        return made;
    }();
    return job.Get();
}

// A process that ends by an unhandled exception ends with the exception's code, an
// NTSTATUS of error severity; TerminateProcess and ExitProcess here use small codes.
bool IsExceptionCode(DWORD exitCode)
{
    return (exitCode & 0xC0000000u) == 0xC0000000u;
}

// The processes of the ChildProcess objects alive now, which the waits look at. Not a
// thread-pool wait on each: under Wine a test program holding such waits failed to find,
// with FindWindowW, the window of a program it started through a Linux shell.
struct WatchedProcesses {
    std::mutex lock;
    std::vector<HANDLE> handles;
};
WatchedProcesses& Watched()
{
    static WatchedProcesses watched;
    return watched;
}

void Watch(HANDLE process)
{
    WatchedProcesses& watched = Watched();
    const std::lock_guard guard(watched.lock);
    watched.handles.push_back(process);
}

void Unwatch(HANDLE process)
{
    WatchedProcesses& watched = Watched();
    const std::lock_guard guard(watched.lock);
    std::erase(watched.handles, process);
}

// Each look asks the wineserver once for each program; a tenth of a second apart is
// soon enough for a crash, whose report alone takes about a second.
constexpr ULONGLONG CRASH_LOOK_INTERVAL_MS = 100;

} // namespace

std::wstring QuoteArgument(const std::wstring& argument)
{
    return L"\"" + argument + L"\"";
}

std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
    path.resize(length);
    return path.substr(0, path.rfind(L'\\') + 1);
}

std::wstring BuiltProgram(const std::wstring& fileName)
{
    return ProgramFolder() + fileName;
}

std::wstring MakeScratchFolder(const std::wstring& name)
{
    const std::wstring root = ProgramFolder() + L"scratch";
    CreateDirectoryW(root.c_str(), nullptr);
    // Process ids come round again quickly, so a folder of an earlier run may hold
    // files still in use: only a folder this call creates is handed out.
    const std::wstring stem = root + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    for (int attempt = 0;; ++attempt) {
        const std::wstring folder = attempt ? stem + L"-" + std::to_wstring(attempt) : stem;
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return folder + L"\\";
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
}

bool RunningUnderWine()
{
    return WineMajorVersion() > 0;
}

int WineMajorVersion()
{
    using WineVersion = const char*(CDECL*)();
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Through void*: FARPROC's own signature is not the function's.
    const auto version =
        ntdll ? reinterpret_cast<WineVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
              : nullptr;
    return version ? std::atoi(version()) : 0;
}

bool CreateProcessLoudly(const wchar_t* application, const std::wstring& commandLine, SECURITY_ATTRIBUTES* security,
                         PROCESS_INFORMATION* info, Job job)
{
    const std::string name = Narrow(application ? application : commandLine);
    for (int attempt = 1;; ++attempt) {
        std::wstring line = commandLine; // CreateProcessW may write into it
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(application, line.data(), security, nullptr, FALSE, 0, nullptr, nullptr, &startup, info)) {
            if (HANDLE children = job == Job::Joined ? ChildrenJob() : nullptr)
                AssignProcessToJobObject(children, info->hProcess);
            return true;
        }
        const DWORD error = GetLastError();
        // Under Wine a new process now and then ends before it has started, silently and
        // for any program (a few times in ten thousand starts): CreateProcessW then fails
        // with ERROR_INTERNAL_ERROR. That one failure is tried once more, and said with
        // START_REPEATED_MARK, which ./dev test reports at its end.
        if (error == ERROR_INTERNAL_ERROR && attempt == 1 && RunningUnderWine()) {
            std::fprintf(stderr, "%s %s: error %lu, the new process ended before it had started\n", START_REPEATED_MARK,
                         name.c_str(), error);
            continue;
        }
        // Said on the spot: the caller's assertion can only report false.
        std::fprintf(stderr, "cannot start %s: error %lu\n", name.c_str(), error);
        return false;
    }
}

bool ChildProcess::Launch(const std::wstring& program, const std::wstring& arguments, SECURITY_ATTRIBUTES* security)
{
    Terminate();
    PROCESS_INFORMATION info{};
    if (!CreateProcessLoudly(program.c_str(), QuoteArgument(program) + L" " + arguments, security, &info))
        return false;
    CloseHandle(info.hThread);
    Own(info.hProcess);
    return true;
}

void ChildProcess::Own(HANDLE started)
{
    process = UniqueHandle(started);
    processId = GetProcessId(started);
    Watch(process.Get());
}

void EndIfAStartedProgramCrashed()
{
    static std::atomic<ULONGLONG> lastLook{0};
    const ULONGLONG now = GetTickCount64();
    if (now - lastLook < CRASH_LOOK_INTERVAL_MS)
        return;
    lastLook = now;
    WatchedProcesses& watched = Watched();
    const std::lock_guard guard(watched.lock);
    for (HANDLE process : watched.handles) {
        DWORD exitCode = 0;
        if (!GetExitCodeProcess(process, &exitCode) || !IsExceptionCode(exitCode))
            continue;
        wchar_t path[MAX_PATH] = L"a started program";
        DWORD length = MAX_PATH;
        QueryFullProcessImageNameW(process, 0, path, &length);
        std::fflush(stdout);
        std::fprintf(stderr, "%s %s (process %lu) crashed with exception 0x%08lX; the test program ends here\n",
                     CRASH_MARK, Narrow(path).c_str(), GetProcessId(process), exitCode);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), exitCode);
    }
}

std::string AwaitTheCrashLine(const ChildProcess& process, DWORD timeoutMs)
{
    // The look comes before the condition in each round of a wait, every tenth of a
    // second, so a second after the end was first seen it has looked ten times.
    constexpr ULONGLONG LOOKS_MS = 1000;
    ULONGLONG endSeen = 0;
    PumpUntil(
        [&] {
            if (!endSeen && !process.Running())
                endSeen = GetTickCount64();
            return endSeen && GetTickCount64() - endSeen > LOOKS_MS;
        },
        timeoutMs);
    const std::string name = "process " + std::to_string(process.Id());
    DWORD exitCode = 0;
    if (!endSeen || !GetExitCodeProcess(process.Handle(), &exitCode))
        return name + " still runs " + std::to_string(timeoutMs) + " ms after its crash was due";
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", exitCode);
    return name + " ended with " + code + " and this test program waited on for a second: " +
           (IsExceptionCode(exitCode) ? "its waits do not look at the programs it started" : "that is no crash");
}

bool ChildProcess::Start(const std::wstring& program, const std::wstring& arguments)
{
    return Launch(program, arguments, nullptr);
}

bool ChildProcess::StartWithDescriptor(const std::wstring& program, const std::wstring& arguments, const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        std::fprintf(stderr, "cannot make the descriptor %s: error %lu\n", Narrow(sddl).c_str(), GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES processAttributes{static_cast<DWORD>(sizeof processAttributes), descriptor, FALSE};
    const bool started = Launch(program, arguments, &processAttributes);
    LocalFree(descriptor); // the new process holds its own copy
    return started;
}

bool ChildProcess::StartRestricted(const std::wstring& program, const std::wstring& arguments)
{
    // A protected list (no inherited entries): everyone gets 0x101001, nothing more.
    return StartWithDescriptor(program, arguments, L"D:P(A;;0x101001;;;WD)");
}

bool ChildProcess::StartRefusing(const std::wstring& program, const std::wstring& arguments)
{
    return StartWithDescriptor(program, arguments, REFUSING_DESCRIPTOR);
}

DWORD LimitedQueryError(DWORD processId)
{
    SetLastError(0);
    const UniqueHandle opened(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    return opened ? 0 : GetLastError();
}

std::wstring NativeImageNameById(DWORD processId)
{
    using QuerySystemInformation = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query = ntdll ? reinterpret_cast<QuerySystemInformation>(
                                   reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                             : nullptr;
    if (!query)
        return {};
    // SystemProcessIdInformation: the id, then a UNICODE_STRING whose buffer the caller gives.
    constexpr ULONG SYSTEM_PROCESS_ID_INFORMATION = 88;
    struct {
        HANDLE processId;
        USHORT length;
        USHORT maximumLength;
        PWSTR buffer;
    } info{};
    std::vector<wchar_t> name(32767);
    info.processId = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(processId));
    info.maximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    info.buffer = name.data();
    if (query(SYSTEM_PROCESS_ID_INFORMATION, &info, sizeof info, nullptr) < 0)
        return {};
    return std::wstring(info.buffer, info.length / sizeof(wchar_t));
}

bool SystemRecordAnswersById()
{
    return !NativeImageNameById(GetCurrentProcessId()).empty();
}

bool ChildProcess::StartElevated(const std::wstring& program, const std::wstring& arguments)
{
    Terminate();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The process's handle, as CreateProcessW gives it; started before the call returns;
    // a failure said here, in no message box that nobody would answer.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info) || !info.hProcess) {
        std::fprintf(stderr, "cannot start %s elevated: error %lu\n", Narrow(program).c_str(), GetLastError());
        return false;
    }
    if (HANDLE job = ChildrenJob())
        AssignProcessToJobObject(job, info.hProcess);
    Own(info.hProcess);
    return true;
}

void ChildProcess::Terminate()
{
    if (process)
        Unwatch(process.Get()); // first: no look may use the handle once it is closed
    if (process && Running()) {
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 5000);
    }
    process.Reset();
}

bool ChildProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode)
{
    if (!process || WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0)
        return false;
    if (exitCode)
        GetExitCodeProcess(process.Get(), exitCode);
    return true;
}

bool ChildProcess::Running() const
{
    return process && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

HWND WaitForProcessWindow(DWORD processId, const std::wstring& title, DWORD timeoutMs)
{
    WindowSearch search{processId, &title, nullptr};
    PumpUntil(
        [&] {
            EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

void ReportMissingWindow(const ChildProcess& process, const std::wstring& title)
{
    DWORD exitCode = 0;
    if (process.Running())
        std::fprintf(stderr, "no window \"%s\" of process %lu within the deadline; it still runs\n",
                     Narrow(title).c_str(), process.Id());
    else if (process.Handle() && GetExitCodeProcess(process.Handle(), &exitCode))
        std::fprintf(stderr, "no window \"%s\": process %lu ended with code 0x%lx\n", Narrow(title).c_str(),
                     process.Id(), exitCode);
}

HWND WaitForStartedWindow(const ChildProcess& process, const std::wstring& title)
{
    const HWND window = WaitForProcessWindow(process.Id(), title);
    if (!window)
        ReportMissingWindow(process, title);
    return window;
}
