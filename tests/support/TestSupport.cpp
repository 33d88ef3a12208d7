// Test helpers over real processes and windows.
#include "TestSupport.h"

#include <sddl.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "StandInLog.h"
#include "activation/ChangerControl.h"

namespace {

struct WindowSearch {
    DWORD processId;
    const std::wstring* title;
    HWND found;
};

// TRUE goes on to the next window and FALSE ends the enumeration, so the first match wins. With an
// empty title a visible window of the process will do; with a title the text must be equal, but
// the window may still be hidden.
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
        // Room for 255 characters and the terminator: a longer search title can never match.
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        if (*search.title != title)
            return TRUE;
    }
    search.found = window;
    return FALSE;
}

std::wstring QuoteArgument(const std::wstring& argument)
{
    return L"\"" + argument + L"\"";
}

} // namespace

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    // Sums in 64 bits, so even the largest DWORD timeout does not wrap.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        // The queue is emptied before the condition is asked, so the condition sees the effect of
        // messages already posted.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition())
            return true;
        // Looked at after the condition: a timeout of 0 still asks once, and a condition that came
        // true during the last wait counts.
        if (GetTickCount64() >= deadline)
            return false;
        // Wakes early for sent messages, so a worker's SendMessageW is answered at once.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}

void PumpFor(DWORD milliseconds)
{
    // The condition never holds, so the full time passes and the false result means nothing.
    PumpUntil([] { return false; }, milliseconds);
}

bool HoldsFor(const std::function<bool()>& condition, DWORD milliseconds)
{
    // PumpUntil is given the opposite condition: it ends at the first look that fails, and running
    // into the timeout is the success. A lapse between two looks goes unseen.
    bool failed = false;
    PumpUntil(
        [&] {
            failed = !condition();
            return failed;
        },
        milliseconds);
    return !failed;
}

std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
    path.resize(length);
    // The + 1 keeps the backslash, so a file name can be appended directly: C:\t\a.exe has its
    // last one at index 4 and gives the five characters C:\t\.
    return path.substr(0, path.rfind(L'\\') + 1);
}

std::wstring BuiltProgram(const std::wstring& fileName)
{
    return ProgramFolder() + fileName;
}

std::wstring MakeScratchFolder(const std::wstring& name)
{
    const std::wstring root = ProgramFolder() + L"scratch";
    // The result is not needed: the folder mostly exists already, and a real failure shows when
    // the folder inside it is created.
    CreateDirectoryW(root.c_str(), nullptr);
    // Process ids come round again quickly, so a folder of an earlier run may hold
    // files still in use: only a folder this call creates is handed out.
    const std::wstring stem = root + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    // For process 42 and the name standin the tries are standin-42, standin-42-1, standin-42-2 and
    // so on.
    for (int attempt = 0;; ++attempt) {
        const std::wstring folder = attempt ? stem + L"-" + std::to_wstring(attempt) : stem;
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return folder + L"\\";
        // Any other error would come back with each suffix, so the loop ends here with an empty
        // path.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
}

bool RunningUnderWine()
{
    // ntdll is loaded in every Windows process, so its handle is only looked up and needs no
    // release. Wine's copy exports this function, Windows' own does not.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool ChildProcess::Start(const std::wstring& program, const std::wstring& arguments)
{
    // One object owns one process at a time: the earlier one is ended first, even if the new start
    // then fails.
    Terminate();
    PROCESS_INFORMATION info{};
    for (int attempt = 1;; ++attempt) {
        // Built anew for each attempt, because CreateProcessW may write into the command line
        // buffer.
        std::wstring commandLine = QuoteArgument(program) + L" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info))
            break;
        const DWORD error = GetLastError();
        // Under Wine a new process now and then ends before it has started, silently and
        // for any program (a few times in ten thousand starts): CreateProcessW then fails
        // with ERROR_INTERNAL_ERROR. That one failure is tried once more, and said with
        // START_REPEATED_MARK, which ./dev test reports at its end.
        if (error == ERROR_INTERNAL_ERROR && attempt == 1 && RunningUnderWine()) {
            std::fprintf(stderr, "%s %s: error %lu, the new process ended before it had started\n", START_REPEATED_MARK,
                         Narrow(program).c_str(), error);
            continue;
        }
        // Said on the spot: the caller's assertion can only report false.
        std::fprintf(stderr, "cannot start %s: error %lu\n", Narrow(program).c_str(), error);
        return false;
    }
    CloseHandle(info.hThread);
    // While this handle is open the system cannot give the process id to another process, so
    // window searches by id stay unambiguous.
    process = UniqueHandle(info.hProcess);
    processId = info.dwProcessId;
    return true;
}

// The descriptor limits those who open the process later. The handle CreateProcessW returns has
// full access all the same, so Terminate and WaitForExit work as after Start. A failed start is
// not repeated here.
bool ChildProcess::StartRestricted(const std::wstring& program, const std::wstring& arguments)
{
    Terminate();
    // A protected list (no inherited entries): everyone gets 0x101001, nothing more.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;0x101001;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        std::fprintf(stderr, "cannot make the restricted descriptor: error %lu\n", GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES processAttributes{static_cast<DWORD>(sizeof processAttributes), descriptor, FALSE};
    std::wstring commandLine = QuoteArgument(program) + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), &processAttributes, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &info);
    // Read before LocalFree, which could overwrite it.
    const DWORD error = GetLastError();
    LocalFree(descriptor); // the new process holds its own copy
    if (!started) {
        std::fprintf(stderr, "cannot start %s restricted: error %lu\n", Narrow(program).c_str(), error);
        return false;
    }
    CloseHandle(info.hThread);
    process = UniqueHandle(info.hProcess);
    processId = info.dwProcessId;
    return true;
}

void ChildProcess::Terminate()
{
    if (process && Running()) {
        TerminateProcess(process.Get(), 1);
        // TerminateProcess only begins the ending; the wait gives the process up to five seconds
        // to be gone before the caller goes on.
        WaitForSingleObject(process.Get(), 5000);
    }
    // Only the handle is dropped: processId keeps its last value.
    process.Reset();
}

// False without a process as well as on timeout, and exitCode is then left untouched. The wait
// blocks without pumping messages, unlike PumpUntil.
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
    // A wait of zero only asks. The exit code would not do, since a process can itself end with
    // the value of STILL_ACTIVE.
    return process && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

HWND WaitForProcessWindow(DWORD processId, const std::wstring& title, DWORD timeoutMs)
{
    WindowSearch search{processId, &title, nullptr};
    PumpUntil(
        [&] {
            // EnumWindows also returns FALSE when the callback stops it at a match, so only
            // search.found tells the outcome.
            EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

// Prints nothing when there is no process handle. The exit code is in hex, so a crash such as
// 0xc0000005 is easy to recognise.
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

StandInChanger::StandInChanger(std::wstring logFile) : logPath(std::move(logFile)), keepsLog(true)
{
    // Done once here and not in Start, so starting again does not delete what an earlier start
    // logged.
    DeleteFileW(logPath.c_str());
}

bool StandInChanger::Start(const std::wstring& extraArguments)
{
    // Without a log file of the caller's, each start gets a new folder, and the readers then see
    // only that start's commands.
    if (!keepsLog)
        logPath = MakeScratchFolder(L"standin") + L"commands.log";
    if (!process.Start(BuiltProgram(L"StandIn.exe"), L"--log " + QuoteArgument(logPath) + L" " + extraArguments))
        return false;
    window = WaitForProcessWindow(process.Id(), CHANGER_WINDOW_TITLE);
    if (!window)
        ReportMissingWindow(process, CHANGER_WINDOW_TITLE);
    return window != nullptr;
}

void StandInChanger::Stop()
{
    // logPath stays, so the commands can still be read after the stop.
    process.Terminate();
    window = nullptr;
}

std::vector<std::string> StandInChanger::LoggedCommands() const
{
    std::vector<std::string> lines;
    // A log that does not exist yet simply gives no lines, which lets callers poll before the
    // first command.
    std::ifstream log(Narrow(logPath));
    std::string line;
    while (std::getline(log, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Lines that do not parse as commands are left out, so the result's size is a count of
        // commands.
        if (ParseLogLine(line))
            lines.push_back(line);
    }
    return lines;
}

std::vector<LoggedCommand> StandInChanger::ReceivedCommands() const
{
    std::vector<LoggedCommand> commands;
    for (const std::string& line : LoggedCommands()) {
        if (auto command = ParseLogLine(line))
            commands.push_back(*command);
    }
    return commands;
}

std::vector<std::string> StandInChanger::ReceivedPayloads() const
{
    std::vector<std::string> payloads;
    for (const LoggedCommand& command : ReceivedCommands())
        payloads.push_back(command.text);
    return payloads;
}

bool StandInChanger::WaitForPayloadCount(std::size_t count, DWORD timeoutMs) const
{
    // At least count: further commands satisfy it too, so a caller that needs an exact list must
    // compare the payloads.
    return PumpUntil([&] { return ReceivedPayloads().size() >= count; }, timeoutMs);
}

namespace {

// Asks once with this thread's input attached to the foreground window's thread, which
// then shares this thread's right to move the foreground.
bool SetForegroundAttached(HWND window)
{
    const HWND foreground = GetForegroundWindow();
    const DWORD foregroundThread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const DWORD self = GetCurrentThreadId();
    // Attaching a thread to itself fails, so that case and a missing foreground window skip it.
    const bool attached =
        foregroundThread && foregroundThread != self && AttachThreadInput(self, foregroundThread, TRUE);
    const bool moved = SetForegroundWindow(window);
    // Undone at once, or the two threads would go on sharing focus and keyboard state.
    if (attached)
        AttachThreadInput(self, foregroundThread, FALSE);
    return moved;
}

} // namespace

// True means the request was accepted, not that the window stays in front; BringToFront checks
// that.
bool RequestForeground(HWND window)
{
    // Wine grants every request; Windows only to the process that may move the
    // foreground, and a test runner's console starts in front. Simulated input makes
    // this process the one that received the last input event, which may; the input
    // attach is the documented fallback. An empty mouse input moves and presses nothing.
    if (SetForegroundWindow(window))
        return true;
    INPUT input{};
    input.type = INPUT_MOUSE;
    SendInput(1, &input, sizeof input);
    if (SetForegroundWindow(window))
        return true;
    return SetForegroundAttached(window);
}

bool BringToFront(HWND window, DWORD timeoutMs)
{
    // Right after a program starts, Wine can hand the foreground back to it although
    // SetForegroundWindow succeeded: ask again until the window has stayed in front.
    constexpr ULONGLONG ASK_AGAIN_MS = 100;
    constexpr ULONGLONG STEADY_MS = 100;
    // Zero lies far enough back that the first look normally asks at once.
    ULONGLONG asked = 0;
    ULONGLONG inFrontSince = 0;
    return PumpUntil(
        [&] {
            const ULONGLONG now = GetTickCount64();
            if (GetForegroundWindow() == window) {
                if (!inFrontSince)
                    inFrontSince = now;
                // In front since 1000, the window passes at a look from 1100 on; if it is seen
                // behind at 1050, the count starts over.
                return now - inFrontSince >= STEADY_MS;
            }
            inFrontSince = 0;
            if (now - asked >= ASK_AGAIN_MS) {
                RequestForeground(window);
                asked = now;
            }
            return false;
        },
        timeoutMs);
}

std::string Narrow(const std::wstring& text)
{
    // The conversion reports a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return {};
    // The first call only measures. With the length given, no terminator is counted or written.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

bool FocusgateProcess::Start(const std::wstring& arguments)
{
    if (!process.Start(BuiltProgram(L"Focusgate.exe"), arguments))
        return false;
    dialog = WaitForProcessWindow(process.Id(), FOCUSGATE_CAPTION);
    if (!dialog)
        ReportMissingWindow(process, FOCUSGATE_CAPTION);
    // The search by title can find the dialog while it is still hidden, so its showing is waited
    // for separately.
    return dialog != nullptr && PumpUntil([&] { return IsWindowVisible(dialog) != FALSE; });
}

// As Start, but for a program at a path of the caller's choice, and a missing window is not
// reported.
bool FocusgateProcess::StartFrom(const std::wstring& program, const std::wstring& arguments)
{
    if (!process.Start(program, arguments))
        return false;
    dialog = WaitForProcessWindow(process.Id(), FOCUSGATE_CAPTION);
    return dialog != nullptr && PumpUntil([&] { return IsWindowVisible(dialog) != FALSE; });
}

void FocusgateProcess::Click(int id) const
{
    // Sent, not posted: the call returns once the button has handled the click.
    SendMessageW(Control(id), BM_CLICK, 0, 0);
}

void FocusgateProcess::Command(int id) const
{
    // Goes straight to the dialog's command handling, past the button itself.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(id)));
}

bool FocusgateProcess::CloseAndWait(DWORD timeoutMs, DWORD* exitCode)
{
    // Posted, so a dialog that is slow to close cannot hold the caller beyond timeoutMs.
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    return process.WaitForExit(timeoutMs, exitCode);
}
