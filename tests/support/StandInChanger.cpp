// The stand-in voice changer and its log; see StandInChanger.h.
#include "StandInChanger.h"

#include <utility>

#include "activation/ChangerControl.h"

namespace {

// A file opened for reading, closed on scope exit; CreateFileW's "none" is INVALID_HANDLE_VALUE.
class OpenedFile {
public:
    explicit OpenedFile(const std::wstring& path)
        // Shared for writing and deleting: the stand-in keeps the log open while it runs.
        : handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~OpenedFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    // A copy would close the same handle a second time.
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    HANDLE Get() const { return handle; }
    explicit operator bool() const { return handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle;
};

} // namespace

unsigned long LocalMillisecondsOfDay()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return MillisecondsOfDay(now);
}

long long MillisecondsFrom(unsigned long from, unsigned long to)
{
    constexpr long long DAY_MS = 24LL * 60 * 60 * 1000;
    // Widened before subtracting, since the unsigned difference would wrap when `to` is smaller.
    long long difference = static_cast<long long>(to) - static_cast<long long>(from);
    // From 86,399,000 to 500 the difference is -86,398,500; adding the day's 86,400,000 gives
    // 1,500 ms. Times must therefore be at most half a day apart, or the sign comes out reversed.
    if (difference < -DAY_MS / 2)
        difference += DAY_MS; // past midnight
    else if (difference > DAY_MS / 2)
        difference -= DAY_MS;
    return difference;
}

StandInChanger::StandInChanger(std::wstring logFile) : logPath(std::move(logFile)), keepsLog(true)
{
    // Commands left by an earlier run would otherwise be counted as received.
    DeleteFileW(logPath.c_str());
}

bool StandInChanger::Start(const std::wstring& extraArguments)
{
    return Launch(extraArguments) && ComeUp();
}

bool StandInChanger::StartHeldBack()
{
    static LONG cues = 0;
    // The process id and the counter keep names apart between test processes and between starts in
    // one process.
    const std::wstring cueName = L"Local\\FocusgateTests.StandInWindowCue." + std::to_wstring(GetCurrentProcessId()) +
                                 L"." + std::to_wstring(InterlockedIncrement(&cues));
    windowCue = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, cueName.c_str()));
    if (!windowCue || !Launch(L"--window-on " + QuoteArgument(cueName)))
        return false;
    if (PumpUntil([&] {
            ReadNewLines();
            return waitingForCue;
        }))
        return true;
    ReportMissingWindow(process, CHANGER_WINDOW_TITLE);
    return false;
}

bool StandInChanger::ComeUp()
{
    // After a plain Start there is no cue, and only the wait for the window remains.
    if (windowCue)
        SetEvent(windowCue.Get());
    window = WaitForStartedWindow(process, CHANGER_WINDOW_TITLE);
    windowCue = UniqueHandle();
    return window != nullptr;
}

bool StandInChanger::Launch(const std::wstring& arguments)
{
    if (!keepsLog) {
        logPath = MakeScratchFolder(L"standin") + L"commands.log";
        // A new file is read from its first byte, so the old offset, commands and partial line
        // must go. A kept log is appended to, so there they stay.
        ForgetLog();
    }
    window = nullptr;
    // ReadNewLines sets this again only for a waiting line past the read offset, so one from an
    // earlier start in a kept log does not count.
    waitingForCue = false;
    return process.Start(BuiltProgram(L"StandIn.exe"), L"--log " + QuoteArgument(logPath) + L" " + arguments);
}

void StandInChanger::Stop()
{
    // The commands and the log's path are kept, so what was received can still be read after the
    // end.
    process.Terminate();
    window = nullptr;
}

void StandInChanger::ForgetLog()
{
    commands.clear();
    readOffset = 0;
    unfinishedLine.clear();
}

void StandInChanger::ReadNewLines() const
{
    const OpenedFile log(logPath);
    if (!log)
        return;
    LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(readOffset);
    if (!SetFilePointerEx(log.Get(), offset, nullptr, FILE_BEGIN))
        return;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(log.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        // Counts every byte read, including those of a partial line, which waits in
        // unfinishedLine. If "ab\ncd" arrives and then "e\n", the lines parsed are "ab" and "cde".
        readOffset += read;
        unfinishedLine.append(buffer, read);
        std::size_t lineEnd = 0;
        while ((lineEnd = unfinishedLine.find('\n')) != std::string::npos) {
            std::string line = unfinishedLine.substr(0, lineEnd);
            unfinishedLine.erase(0, lineEnd + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (auto command = ParseLogLine(line))
                commands.push_back(*command);
            else if (line == STANDIN_WAITING_LINE)
                waitingForCue = true;
        }
    }
}

// The reference is to the live list, which a later read can extend or Launch can clear; copy it to
// compare before and after.
const std::vector<LoggedCommand>& StandInChanger::ReceivedCommands() const
{
    ReadNewLines();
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
    // At least this many, so extra commands arriving between two polls do not make the wait fail.
    return PumpUntil([&] { return ReceivedCommands().size() >= count; }, timeoutMs);
}
