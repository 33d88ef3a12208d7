// Prints how the focus watcher turns foreground changes into commands at the stand-in
// voice changer, step by step, and how long a command takes to arrive after the
// foreground moves. It prints figures and asserts nothing.
//
//   FocusBenchmark.exe [SWITCHES]     (default 100 switches per latency run)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChangerWindow.h"
#include "TestApps.h"
#include "TestSupport.h"
#include "activation/ChangerControl.h"
#include "activation/FocusWatcher.h"
#include "core/Owners.h"
#include "core/ProcessPath.h"
#include "core/SharedState.h"

namespace {

// Long enough for any command a step causes to have arrived: the watcher passes every 10 ms.
constexpr DWORD STEP_SETTLE_MS = 100;
constexpr DWORD COMMAND_DEADLINE_MS = 2000;

// A TestApp copy with its title and the path the system reports for it.
struct BenchApp : RunningApp {
    std::wstring title;
    std::wstring path;
};

bool StartApp(BenchApp& app, const std::wstring& folderName, const std::wstring& title)
{
    app.title = title;
    return app.Start(CopyTestApp(folderName, L"TestApp.exe"), title) &&
           !(app.path = ReadMainModulePath(app.process.Id())).empty();
}

void SetMonitored(const std::vector<const BenchApp*>& apps)
{
    CriticalSectionGuard guard(listLock);
    monitoredApps.Clear();
    for (const BenchApp* app : apps)
        monitoredApps.Append(MakeAppEntry(app->path));
}

bool IsMonitored(const BenchApp& app)
{
    return IsMonitoredPath(app.path);
}

std::uintptr_t HandleValue(HWND window)
{
    return reinterpret_cast<std::uintptr_t>(window);
}

// Milliseconds since midnight from the stand-in's "HH:MM:SS.mmm" line prefix.
long LoggedTimeOfDay(const std::string& line)
{
    unsigned hours = 0;
    unsigned minutes = 0;
    unsigned seconds = 0;
    unsigned millis = 0;
    if (std::sscanf(line.c_str(), "%u:%u:%u.%u", &hours, &minutes, &seconds, &millis) != 4)
        return -1;
    return ((static_cast<long>(hours) * 60 + static_cast<long>(minutes)) * 60 + static_cast<long>(seconds)) * 1000 +
           static_cast<long>(millis);
}

long LocalTimeOfDay()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return ((now.wHour * 60L + now.wMinute) * 60L + now.wSecond) * 1000L + now.wMilliseconds;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    static const double ticksPerMs = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    return static_cast<double>(to.QuadPart - from.QuadPart) / ticksPerMs;
}

LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

void PrintFigures(const char* label, std::vector<double> values)
{
    if (values.empty()) {
        std::printf("  %-34s no samples\n", label);
        return;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(std::lround(share * static_cast<double>(values.size() - 1))))];
    };
    std::printf("  %-34s n=%zu  min %.2f  median %.2f  p95 %.2f  max %.2f ms\n", label, values.size(), values.front(),
                at(0.5), at(0.95), values.back());
}

// The walk: each foreground change or recheck, and what the stand-in logged for it.
class Walk {
public:
    Walk(const StandInChanger& standIn) : standIn(standIn) {}

    void SwitchTo(const BenchApp& app)
    {
        Begin();
        SetForegroundWindow(app.window);
        PumpUntil([&] { return sharedState.lastForeground == HandleValue(app.window); }, COMMAND_DEADLINE_MS);
        Report("foreground -> \"" + Narrow(app.title) + "\" (" + (IsMonitored(app) ? "monitored" : "not monitored") +
               ")");
    }

    void Recheck(const std::string& what)
    {
        Begin();
        sharedState.lastForeground = RECHECK_SENTINEL;
        PumpUntil([] { return sharedState.lastForeground != RECHECK_SENTINEL; }, COMMAND_DEADLINE_MS);
        Report(what + ", recheck");
    }

private:
    void Begin() { before = standIn.LoggedCommands().size(); }

    void Report(const std::string& what)
    {
        PumpFor(STEP_SETTLE_MS);
        const auto lines = standIn.LoggedCommands();
        std::printf("  step %d: %s\n", ++step, what.c_str());
        if (lines.size() == before)
            std::printf("          stand-in got nothing\n");
        for (std::size_t i = before; i < lines.size(); ++i)
            std::printf("          stand-in got %s\n", lines[i].c_str());
        std::fflush(stdout);
    }

    const StandInChanger& standIn;
    std::size_t before = 0;
    int step = 0;
};

struct LatencyRun {
    std::vector<double> latencies;
    int missed = 0; // no command within the deadline
    int notInFront = 0; // of those, the target was not in front at the deadline
    int stray = 0;  // more than one command for one switch
    int nullSwitches = 0;
};

// Alternates between a monitored and an unmonitored window, so every switch wants one
// command. The pause after each command varies, so the switches fall at every point
// of the watcher's 10 ms cycle.
template <typename CommandCount, typename Latency>
LatencyRun MeasureSwitches(const BenchApp& monitored, const BenchApp& other, int switches, CommandCount count,
                           Latency latency, const std::atomic<int>* nullPasses)
{
    LatencyRun run;
    for (int i = 0; i < switches; ++i) {
        const BenchApp& target = i % 2 == 0 ? other : monitored;
        const std::size_t before = count();
        const int nullBefore = nullPasses ? nullPasses->load() : 0;
        const LARGE_INTEGER sent = Now();
        const long sentTimeOfDay = LocalTimeOfDay();
        SetForegroundWindow(target.window);
        LARGE_INTEGER arrived{};
        if (PumpUntil(
                [&] {
                    arrived = Now();
                    return count() > before;
                },
                COMMAND_DEADLINE_MS))
            run.latencies.push_back(latency(sent, arrived, sentTimeOfDay));
        else {
            ++run.missed;
            if (GetForegroundWindow() != target.window)
                ++run.notInFront;
        }
        const ULONGLONG resume = GetTickCount64() + 20 + (i * 7) % 11;
        PumpUntil([&] { return GetTickCount64() >= resume; });
        if (count() > before + 1)
            ++run.stray;
        if (nullPasses && nullPasses->load() != nullBefore)
            ++run.nullSwitches;
    }
    return run;
}

void PrintCommandCounts(const LatencyRun& run)
{
    std::printf("  %-34s missed %d (target not in front: %d), more than one: %d\n", "switches without a command",
                run.missed, run.notInFront, run.stray);
}

// The watcher's own loop around its one-pass function, also counting the passes that
// saw no foreground window and were held back.
std::atomic<int> heldBackPasses{0};

DWORD WINAPI CountingWatcherThread(LPVOID)
{
    FocusWatch watch;
    do {
        WatchFocusOnce(watch);
        if (watch.nullPasses > 0)
            ++heldBackPasses;
        Sleep(10);
    } while (sharedState.watcherRunning);
    return 0;
}

bool StopWatcher(UniqueHandle& watcher)
{
    sharedState.watcherRunning = false;
    const bool ended = PumpUntil([&] { return WaitForSingleObject(watcher.Get(), 0) == WAIT_OBJECT_0; });
    watcher.Reset();
    return ended;
}

bool BringInAndSettle(const BenchApp& app)
{
    const bool inFront = BringToFront(app.window) &&
                         PumpUntil([&] { return sharedState.lastForeground == HandleValue(app.window); });
    PumpFor(STEP_SETTLE_MS);
    return inFront;
}

int Fail(const char* what)
{
    std::printf("benchmark stopped: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int switches = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
    InitializeCriticalSection(&listLock);

    StandInChanger standIn;
    if (!standIn.Start())
        return Fail("the stand-in did not start");
    BenchApp monitored;
    BenchApp other;
    if (!StartApp(monitored, L"bench-monitored", L"Bench monitored") || !StartApp(other, L"bench-other", L"Bench other"))
        return Fail("the test applications did not start");

    std::printf("Focus watcher under %s\n", RunningUnderWine() ? "Wine" : "Windows");
    std::printf("  monitored: %s\n  other:     %s (same file name, another folder)\n", Narrow(monitored.path).c_str(),
                Narrow(other.path).c_str());

    std::printf("\n(a) walk: foreground changes and the commands the stand-in logged for each\n");
    SetMonitored({&monitored});
    UniqueHandle watcher(StartFocusWatcher());
    if (!watcher)
        return Fail("the watcher did not start");
    PumpFor(STEP_SETTLE_MS);
    Walk walk(standIn);
    walk.SwitchTo(other);
    walk.SwitchTo(monitored);
    walk.SwitchTo(monitored);
    walk.SwitchTo(other);
    walk.SwitchTo(monitored);
    SetMonitored({});
    walk.Recheck("monitored list cleared");
    SetMonitored({&monitored});
    walk.Recheck("monitored app added again");
    walk.SwitchTo(other);
    sharedState.changerActive = true;
    walk.Recheck("believed on again (as when the voice changer reappears)");

    std::printf("\n(b) latency: SetForegroundWindow to the command's arrival, %d switches per run\n", switches);
    BringInAndSettle(monitored);
    const LatencyRun atStandIn = MeasureSwitches(
        monitored, other, switches, [&] { return standIn.LoggedCommands().size(); },
        [&](LARGE_INTEGER, LARGE_INTEGER, long sentTimeOfDay) {
            return static_cast<double>(LoggedTimeOfDay(standIn.LoggedCommands().back()) - sentTimeOfDay);
        },
        nullptr);
    std::printf("  stand-in process, real watcher thread (times from its log, 1 ms resolution):\n");
    PrintFigures("switch to command logged", atStandIn.latencies);
    PrintCommandCounts(atStandIn);
    if (!StopWatcher(watcher))
        return Fail("the watcher did not stop");
    standIn.Stop();
    if (!PumpUntil([] { return FindChanger() == nullptr; }))
        return Fail("the stand-in did not go away");

    ChangerWindow changer;
    sharedState.changerActive = false;
    sharedState.lastForeground = 0; // a fresh watcher: the window in front is evaluated again
    sharedState.watcherRunning = true;
    watcher = UniqueHandle(CreateThread(nullptr, 0, CountingWatcherThread, nullptr, 0, nullptr));
    if (!watcher)
        return Fail("the counting watcher did not start");
    BringInAndSettle(monitored);
    const LatencyRun inProcess = MeasureSwitches(
        monitored, other, switches, [&] { return changer.received.size(); },
        [](LARGE_INTEGER sent, LARGE_INTEGER arrived, long) { return Milliseconds(sent, arrived); },
        &heldBackPasses);
    std::printf("  changer window in this process, the watcher's pass in a counting loop (precise times):\n");
    PrintFigures("switch to command received", inProcess.latencies);
    PrintCommandCounts(inProcess);
    std::printf("  %-34s %d of %d switches (%d passes held back in all)\n", "saw no foreground window",
                inProcess.nullSwitches, switches, heldBackPasses.load());
    StopWatcher(watcher);
    return 0;
}
