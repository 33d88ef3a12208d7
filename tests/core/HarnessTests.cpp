// Proves the test harness itself: a command sent across processes reaches the stand-in
// voice changer and is logged intact, the tests can move the foreground between other
// programs' windows, and a crash ends at once with a report that says where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "TestApps.h"
#include "TestSupport.h"
#include "activation/ChangerControl.h"

namespace {

// Runs the program with its standard output and error in a new file and waits for it
// to end; false at the deadline, when it is ended. Started directly, not as a
// ChildProcess: a crash of this one is the test's subject, not a fault of the test.
bool RunWithOutputTo(const std::wstring& program, const std::wstring& arguments, const std::wstring& outputPath,
                     DWORD timeoutMs, DWORD* exitCode)
{
    SECURITY_ATTRIBUTES inherited{static_cast<DWORD>(sizeof inherited), nullptr, TRUE};
    const UniqueHandle output(CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (output.Get() == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create %s: error %lu\n", Narrow(outputPath).c_str(), GetLastError());
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.Get();
    startup.hStdError = output.Get();
    std::wstring commandLine = QuoteArgument(program) + L" " + arguments;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info)) {
        std::fprintf(stderr, "cannot start %s: error %lu\n", Narrow(program).c_str(), GetLastError());
        return false;
    }
    CloseHandle(info.hThread);
    const UniqueHandle process(info.hProcess);
    if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 5000);
        return false;
    }
    GetExitCodeProcess(process.Get(), exitCode);
    return true;
}

std::string ReadWholeFile(const std::wstring& path)
{
    std::string text;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return text;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, read);
    std::fclose(file);
    return text;
}

TEST(Harness, StandInLogsACommandFromAnotherProcessIntact)
{
    StandInChanger changer;
    ASSERT_TRUE(changer.Start());
    EXPECT_EQ(FindChanger(), changer.Window());

    char payload[PAYLOAD_SIZE + 1] = {}; // a terminator in memory is not part of the message
    std::copy(SWITCH_ON_PAYLOAD, SWITCH_ON_PAYLOAD + PAYLOAD_SIZE, payload);
    COPYDATASTRUCT command{CHANGER_COPYDATA_TAG, PAYLOAD_SIZE, payload};
    SendMessageW(changer.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&command));
    char odd[] = {'\x01', 'x', '"'};
    COPYDATASTRUCT other{7, 3, odd};
    SendMessageW(changer.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other));

    ASSERT_TRUE(changer.WaitForPayloadCount(2));
    const auto commands = changer.ReceivedCommands();
    ASSERT_EQ(commands.size(), 2u);
    const struct {
        unsigned long long tag;
        unsigned long size;
        const char* text;
        const char* hex;
    } expected[] = {
        {CHANGER_COPYDATA_TAG, PAYLOAD_SIZE, SWITCH_ON_PAYLOAD, "32 7C 31"},
        {7, 3, ".x.", "01 78 22"}, // unprintable bytes and the quote show as '.'
    };
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(commands[i].tag, expected[i].tag) << "command " << i;
        EXPECT_EQ(commands[i].size, expected[i].size) << "command " << i;
        EXPECT_EQ(commands[i].text, expected[i].text) << "command " << i;
        EXPECT_EQ(commands[i].hex, expected[i].hex) << "command " << i;
    }
}

TEST(Harness, StandInGoesAwayWhenAsked)
{
    StandInChanger changer;
    ASSERT_TRUE(changer.Start(L"--exit-after 300"));
    EXPECT_TRUE(PumpUntil([] { return FindChanger() == nullptr; }));
}

// Every switch the tests make is asked for by a process that is not in front: Windows'
// foreground lock refuses a plain request then (Wine never does), so this is where a
// refusal shows first. Every request must be granted. Wine can pass the foreground on
// before this thread has looked (back to a program just started, or to its desktop
// window, for a moment or for good), so a window not yet seen in front is asked for
// again, as BringToFront does.
TEST(Harness, MovesTheForegroundBetweenOtherProcessesWindows)
{
    constexpr ULONGLONG ASK_AGAIN_MS = 100;
    RunningApp first;
    RunningApp second;
    ASSERT_TRUE(first.Start(BuiltProgram(L"TestApp.exe"), L"Harness first"));
    ASSERT_TRUE(second.Start(BuiltProgram(L"TestApp.exe"), L"Harness second"));
    ASSERT_TRUE(BringToFront(first.window));
    for (int round = 0; round < 3; ++round) {
        for (const HWND window : {second.window, first.window}) {
            DWORD owner = 0;
            GetWindowThreadProcessId(GetForegroundWindow(), &owner);
            ASSERT_NE(owner, GetCurrentProcessId()) << "the case needs another program in front";
            int requests = 0;
            int granted = 0;
            ULONGLONG asked = 0;
            const bool inFront = PumpUntil([&] {
                if (GetForegroundWindow() == window)
                    return true;
                if (GetTickCount64() - asked >= ASK_AGAIN_MS) {
                    ++requests;
                    granted += RequestForeground(window);
                    asked = GetTickCount64();
                }
                return false;
            });
            EXPECT_EQ(granted, requests) << "round " << round << ": requests refused";
            EXPECT_TRUE(inFront) << "round " << round << ", after " << requests << " requests";
        }
    }
}

// A program that crashes under Wine ends within seconds and its output holds Wine's
// debugger report: the fault, and the faulting function and source line read from the
// program's DWARF. Each session's prefix must turn off the debugger's crash dialog, and
// Debug builds must carry DWARF that Wine reads, or this fails.
TEST(Harness, ACrashEndsAtOnceAndItsReportNamesTheFunctionAndLine)
{
    // Wine 10's debugger, attaching to a process that faulted just after it started, now
    // and then meets an event outside the attach's own sequence and gives up on the fault,
    // saying so; the program still ends with the fault's code.
    // The report is the case here, so that crash is played again, a bounded number of times.
    constexpr char DEBUGGER_MISSED_THE_FAULT[] = "Couldn't get first exception for process";
    constexpr int DEBUGGER_ATTACH_ATTEMPTS = 3;
    if (!RunningUnderWine())
        GTEST_SKIP() << "the report checked is Wine's debugger's";
    const std::wstring folder = MakeScratchFolder(L"crash");
    ASSERT_FALSE(folder.empty());
    const struct {
        const char* where;
        const wchar_t* argument;
        const char* frames; // the frames under the faulting one, as the report names them
    } crashes[] = {
        {"main thread", L"main", "main"},
        {"worker thread", L"worker", "CrashOnWorker"},
        // Wine's callback dispatcher drops this one unless the program ends it itself.
        {"window procedure, for a message another thread sent", L"sent", "CrashingWindowProc"},
    };
    for (const auto& crash : crashes) {
        SCOPED_TRACE(crash.where);
        std::string report;
        for (int attempt = 1; attempt <= DEBUGGER_ATTACH_ATTEMPTS; ++attempt) {
            const std::wstring reportPath = folder + crash.argument + std::to_wstring(attempt) + L".txt";
            const Stopwatch watch;
            DWORD exitCode = 0;
            ASSERT_TRUE(RunWithOutputTo(BuiltProgram(L"CrashingProgram.exe"), crash.argument, reportPath,
                                        DEFAULT_DEADLINE_MS, &exitCode))
                << "still running after " << DEFAULT_DEADLINE_MS << " ms: the debugger waits for an answer";
            std::printf("%s: ended after %.0f ms with 0x%08lX\n", crash.where, watch.ElapsedMs(), exitCode);
            EXPECT_EQ(exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
            report = ReadWholeFile(reportPath);
            if (report.find(DEBUGGER_MISSED_THE_FAULT) == std::string::npos)
                break;
            std::printf("%s: the debugger says it missed the fault (attempt %d); the crash is played again\n",
                        crash.where, attempt);
        }
        EXPECT_NE(report.find("page fault on read access to 0x0000000000000146"), std::string::npos) << report;
        EXPECT_NE(report.find("ReadBadAddress+"), std::string::npos) << report;
        EXPECT_NE(report.find(std::string(crash.frames) + "+"), std::string::npos) << report;
        EXPECT_NE(report.find("CrashingProgram.cpp:"), std::string::npos) << report;
        EXPECT_NE(report.find("in crashingprogram ("), std::string::npos)
            << report; // Wine writes module names in lower case
    }
}

// Not a case of the suite run: tests/core/CMakeLists.txt runs it alone, and its pass is
// the crash line it ends with. A program a test started that crashes while the test
// waits ends the test program at its next look, naming the program and the exception,
// instead of leaving the test to wait out its deadline and fail with another message.
TEST(CrashPass, AStartedProgramThatCrashesEndsTheWaitingTestProgram)
{
    ChildProcess crashing;
    ASSERT_TRUE(crashing.Start(BuiltProgram(L"CrashingProgram.exe"), L"later"));
    ADD_FAILURE() << "CrashingProgram.exe: " << AwaitTheCrashLine(crashing, DEFAULT_DEADLINE_MS);
}

} // namespace
