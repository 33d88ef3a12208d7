// The stand-in voice changer (tools/standin) as a test starts it: its window, and the
// commands its log records, read as they come.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "StandInLog.h"

// The local time of day now, in milliseconds after midnight, as the stand-in stamps
// each command's arrival (LoggedCommand::arrivedMs).
unsigned long LocalMillisecondsOfDay();
// From one such time to another, across midnight too; negative when `to` comes first.
long long MillisecondsFrom(unsigned long from, unsigned long to);

// Started with a log file; its window is known once Start returns.
class StandInChanger {
public:
    // Each Start logs to a new file of its own.
    StandInChanger() = default;
    // Every Start appends to this log, emptied here.
    explicit StandInChanger(std::wstring logFile);
    // extraArguments: for example L"--block 3000" or L"--exit-after 500".
    bool Start(const std::wstring& extraArguments = L"");
    // Starts it as far as its window, which it creates only at ComeUp: a restart whose
    // slow part under Wine, the process start (up to a second), is paid before the
    // instance it follows ends. True once it waits.
    bool StartHeldBack();
    // The held-back stand-in creates its window; true once the window is up.
    bool ComeUp();
    void Stop();
    HWND Window() const { return window; }
    DWORD Id() const { return process.Id(); }
    // The logged commands, in arrival order, field by field.
    const std::vector<LoggedCommand>& ReceivedCommands() const;
    // Just the payload texts, such as "2|1".
    std::vector<std::string> ReceivedPayloads() const;
    bool WaitForPayloadCount(std::size_t count, DWORD timeoutMs = DEFAULT_DEADLINE_MS) const;
    // Waits for the stand-in to end by itself; its exit code, or none at the deadline.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode) { return process.WaitForExit(timeoutMs, exitCode); }

private:
    // Reads what the log gained since the last read: waits poll the log every
    // millisecond, so each line is parsed once.
    void ReadNewLines() const;
    void ForgetLog();
    // Starts the process with its log; the window is not waited for.
    bool Launch(const std::wstring& arguments);

    ChildProcess process;
    UniqueHandle windowCue; // set by ComeUp; held while a held-back start runs
    std::wstring logPath;
    bool keepsLog = false;
    HWND window = nullptr;
    mutable std::vector<LoggedCommand> commands;
    mutable unsigned long long readOffset = 0; // bytes of the log already read
    mutable std::string unfinishedLine;        // a line the stand-in is still writing
    mutable bool waitingForCue = false;        // the log holds the waiting line
};
