// Prints one table: Focusgate.exe's figures beside those of the least program that does
// the same job (tools/bench's floors), all measured in this run, so a reader on a noisy
// machine compares within a row. It prints figures and asserts nothing.
//
//   FocusBenchmark.exe [SWITCHES] [--rounds R]   (defaults: 500 switches per reaction run, 3 rounds)
//
// Each part is measured R times over. A row shows the round whose comparison with the
// floor is the median of the rounds, then the lowest and highest comparison, so a gap
// smaller than the run-to-run spread reads as such.
//
// Focusgate.exe runs as users run it, beside this process; the voice changer's window
// (class and title from the program's headers) lives on this process's main thread,
// which timestamps each command as it arrives. The floor poller sends to a second
// window of the same class, so both react to the very same switches.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "FocusgateWindow.h"
#include "FramedApps.h"
#include "LinuxCpuTime.h"
#include "ProcessCounters.h"
#include "TestApps.h"
#include "TestSupport.h"
#include "activation/ChangerControl.h"
#include "core/Owners.h"
#include "resources/resource.h"
#include "system/ProcessPath.h"

namespace {

constexpr wchar_t FLOOR_CHANGER_TITLE[] = L"Sablewren Voice Changer (floor)";
// The floor pausing on the watcher's periodic high-resolution timer sends here.
constexpr wchar_t TIMED_FLOOR_CHANGER_TITLE[] = L"Sablewren Voice Changer (timed floor)";
constexpr wchar_t EMPTY_DIALOG_CAPTION[] = L"Empty dialog";
constexpr DWORD COMMAND_DEADLINE_MS = 2000;
constexpr DWORD SETTLE_MS = 300;
constexpr DWORD IDLE_SPAN_MS = 10000;
constexpr int START_UP_RUNS = 10;
constexpr int DISCOVERY_RUNS = 11;
constexpr int DEFAULT_SWITCHES = 500;
constexpr int DEFAULT_ROUNDS = 3;

// A window of the voice changer's class that notes when each command arrives.
class RecordingChanger {
public:
    struct Command {
        LARGE_INTEGER arrived;
        bool on;
        bool wellFormed; // tag and size as the voice changer expects
    };

    explicit RecordingChanger(const wchar_t* title)
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = CHANGER_WINDOW_CLASS;
        RegisterClassW(&windowClass); // the second window finds the class registered
        window = CreateWindowExW(0, CHANGER_WINDOW_CLASS, title, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~RecordingChanger() { DestroyWindow(window); }
    RecordingChanger(const RecordingChanger&) = delete;
    RecordingChanger& operator=(const RecordingChanger&) = delete;

    std::vector<Command> received;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message != WM_COPYDATA)
            return DefWindowProcW(window, message, wParam, lParam);
        const LARGE_INTEGER arrived = CounterNow();
        const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const std::string bytes(static_cast<const char*>(data.lpData), data.cbData);
        if (auto* owner = reinterpret_cast<RecordingChanger*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            owner->received.push_back({arrived, bytes == SWITCH_ON_PAYLOAD,
                                       data.dwData == CHANGER_COPYDATA_TAG && data.cbData == PAYLOAD_SIZE &&
                                           (bytes == SWITCH_ON_PAYLOAD || bytes == SWITCH_OFF_PAYLOAD)});
        return TRUE;
    }

    HWND window = nullptr;
};

// One program's reactions to a run of switches.
struct Reactions {
    std::vector<double> all; // ms, switches answered by exactly one right command
    std::vector<double> on;  // of those, the switches to the monitored application
    std::vector<double> off; // and those away from it
    int wrong = 0;           // no command, the wrong kind, or more than one
};

// One spinning thread per core, while it lives: a game at full load.
class CoreLoad {
public:
    explicit CoreLoad(DWORD cores)
    {
        spinning = true;
        for (DWORD i = 0; i < cores; ++i)
            threads.emplace_back(CreateThread(nullptr, 0, Spin, &spinning, 0, nullptr));
    }
    ~CoreLoad()
    {
        spinning = false;
        for (const UniqueHandle& thread : threads)
            WaitForSingleObject(thread.Get(), INFINITE);
    }
    CoreLoad(const CoreLoad&) = delete;
    CoreLoad& operator=(const CoreLoad&) = delete;

private:
    static DWORD WINAPI Spin(LPVOID flag)
    {
        const auto& running = *static_cast<const std::atomic<bool>*>(flag);
        while (running.load(std::memory_order_relaxed)) {
        }
        return 0;
    }

    std::atomic<bool> spinning{false};
    std::vector<UniqueHandle> threads;
};

struct Bench {
    RecordingChanger focusgateChanger{CHANGER_WINDOW_TITLE};
    RecordingChanger floorChanger{FLOOR_CHANGER_TITLE};
    RecordingChanger timedFloorChanger{TIMED_FLOOR_CHANGER_TITLE};
    RunningApp monitored;
    RunningApp other;
    std::wstring monitoredPath;
    // Both run from copies in folders of this run's own, so their command lines, which
    // hold those paths, tell their Linux processes apart from every other.
    std::wstring focusgatePath;
    std::wstring floorPath;
    std::wstring timedFloorPath;
    FocusgateProcess focusgate;
    ChildProcess floor;
    // The same floor pausing on the watcher's kind of timer, so the cost of that wait
    // under Wine shows apart from Focusgate's own pass.
    ChildProcess timedFloor;
    DWORD cores = 1; // those this process may run on
};

// The logical processors this process may run on: how many, and as the header names them.
struct CoreSet {
    DWORD count = 0;
    std::string text;
};

// "0-2,5" for the bits of mask.
std::string CoreRanges(DWORD_PTR mask)
{
    std::string ranges;
    constexpr int BITS = static_cast<int>(sizeof(DWORD_PTR) * 8);
    for (int first = 0; first < BITS; ++first) {
        if (((mask >> first) & 1) == 0)
            continue;
        int last = first;
        while (last + 1 < BITS && ((mask >> (last + 1)) & 1) != 0)
            ++last;
        ranges += (ranges.empty() ? "" : ",") + std::to_string(first);
        if (last > first)
            ranges += "-" + std::to_string(last);
        first = last;
    }
    return ranges;
}

// "3 of 15 cores (12-14)", or "15 cores" when all may be used: every figure depends on
// them. Under Wine the process's affinity mask is its Linux one (checked with taskset),
// so a pinned run names the cores it was given.
CoreSet UsableCores()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    CoreSet cores{system.dwNumberOfProcessors, std::to_string(system.dwNumberOfProcessors) + " cores"};
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || processMask == 0 ||
        processMask == systemMask)
        return cores;
    DWORD usable = 0;
    for (DWORD_PTR bits = processMask; bits; bits &= bits - 1)
        ++usable;
    cores.count = usable;
    cores.text = std::to_string(usable) + " of " + std::to_string(system.dwNumberOfProcessors) + " cores (" +
                 CoreRanges(processMask) + ")";
    return cores;
}

// Says on standard error which part runs now: the whole takes minutes.
void Announce(const std::string& what)
{
    std::fprintf(stderr, "[bench] %s\n", what.c_str());
    std::fflush(stderr);
}

// "round 2 of 3", for the part's announcement.
std::string RoundText(int round, int rounds)
{
    return "round " + std::to_string(round + 1) + " of " + std::to_string(rounds);
}

// How the commands that arrived since `from` answered a switch wanting `on`: the
// delay when exactly one came and it was the right kind, else a negative value.
double Answer(const RecordingChanger& changer, std::size_t from, bool on, LARGE_INTEGER switched)
{
    if (changer.received.size() != from + 1)
        return -1;
    const RecordingChanger::Command& command = changer.received[from];
    if (!command.wellFormed || command.on != on)
        return -1;
    return MillisecondsBetween(switched, command.arrived);
}

void Note(Reactions& reactions, double delay, bool on)
{
    if (delay < 0) {
        ++reactions.wrong;
        return;
    }
    reactions.all.push_back(delay);
    (on ? reactions.on : reactions.off).push_back(delay);
}

// Alternates between the unmonitored and the monitored application, so every switch
// wants one command from each program. The pause after each switch varies, so switches
// fall at every point of the pollers' 10 ms cycles; it stays above 30 ms, below which
// Wine now and then hands the foreground to its desktop window.
void MeasureReactions(Bench& bench, int switches, Reactions& focusgate, Reactions& floor, Reactions& timedFloor)
{
    BringToFront(bench.monitored.window);
    PumpFor(SETTLE_MS);
    for (int i = 0; i < switches; ++i) {
        const bool on = i % 2 == 1;
        const HWND target = on ? bench.monitored.window : bench.other.window;
        const std::size_t focusgateFrom = bench.focusgateChanger.received.size();
        const std::size_t floorFrom = bench.floorChanger.received.size();
        const std::size_t timedFloorFrom = bench.timedFloorChanger.received.size();
        SetForegroundWindow(target);
        const LARGE_INTEGER switched = CounterNow();
        PumpUntil(
            [&] {
                return bench.focusgateChanger.received.size() > focusgateFrom &&
                       bench.floorChanger.received.size() > floorFrom &&
                       bench.timedFloorChanger.received.size() > timedFloorFrom;
            },
            COMMAND_DEADLINE_MS);
        const LARGE_INTEGER resume = CounterNow();
        const double pauseMs = 30 + (i * 7) % 11;
        PumpUntil([&] { return MillisecondsBetween(resume, CounterNow()) >= pauseMs; });
        Note(focusgate, Answer(bench.focusgateChanger, focusgateFrom, on, switched), on);
        Note(floor, Answer(bench.floorChanger, floorFrom, on, switched), on);
        Note(timedFloor, Answer(bench.timedFloorChanger, timedFloorFrom, on, switched), on);
    }
}

// One round's figure for Focusgate and the floor's beside it.
struct Pair {
    double ours;
    double floor;
};

// A row's comparison: the difference (ms, counts) or the ratio, NaN when a ratio has no floor.
double Compared(const Pair& pair, bool ratio)
{
    if (!ratio)
        return pair.ours - pair.floor;
    return pair.floor > 0 ? pair.ours / pair.floor : std::nan("");
}

std::string ComparedText(double compared, bool ratio)
{
    if (std::isnan(compared))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, ratio ? "x%.2f" : "%+.2f", compared);
    return text;
}

std::string FigureText(double figure, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, figure);
    return text;
}

// A row without a spread (lowest and highest empty) ends after its comparison.
void PrintRow(const char* figure, const Pair& shown, const std::string& compared, const std::string& lowest,
              const std::string& highest, const char* format)
{
    std::printf("  %-48s %10s %10s %9s", figure, FigureText(shown.ours, format).c_str(),
                FigureText(shown.floor, format).c_str(), compared.c_str());
    if (!lowest.empty() || !highest.empty())
        std::printf(" %9s %9s", lowest.c_str(), highest.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

// A row of the table over the rounds: the figures of the round whose comparison is the
// median (of an even count, the lower middle one, as Median takes), its comparison, then
// the lowest and highest comparison of all rounds. Rounds without a comparison sort last.
void Row(const char* figure, const std::vector<Pair>& rounds, const char* format = "%.2f", bool ratio = false)
{
    if (rounds.empty())
        return;
    std::vector<double> compared;
    compared.reserve(rounds.size());
    for (const Pair& round : rounds)
        compared.push_back(Compared(round, ratio));
    std::vector<std::size_t> order(rounds.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return !std::isnan(compared[a]) && (std::isnan(compared[b]) || compared[a] < compared[b]);
    });
    const std::size_t median = order[(order.size() - 1) / 2];
    std::size_t highest = order.front();
    for (const std::size_t i : order)
        if (!std::isnan(compared[i]))
            highest = i;
    PrintRow(figure, rounds[median], ComparedText(compared[median], ratio),
             ComparedText(compared[order.front()], ratio), ComparedText(compared[highest], ratio), format);
}

// A row of a figure that is the same in every round, such as a file's size: printed once.
void RowOnce(const char* figure, const Pair& pair, const char* format, bool ratio)
{
    PrintRow(figure, pair, ComparedText(Compared(pair, ratio), ratio), "", "", format);
}

// The first lines: what a row shows, then the columns.
void ColumnHeads(int rounds)
{
    std::printf("each row: the round of %d whose comparison with the floor is the median, then the lowest and "
                "highest comparison of the %d\n",
                rounds, rounds);
    std::printf("  %-48s %10s %10s %9s %9s %9s\n", "", "Focusgate", "floor", "vs floor", "lowest", "highest");
}

// One round of switches, answered by Focusgate and both floors.
struct ReactionRound {
    Reactions focusgate;
    Reactions floor;
    Reactions timedFloor;
};

// The rounds of switches, each with every core busy while it runs when loaded.
std::vector<ReactionRound> MeasureReactionRounds(Bench& bench, int switches, int rounds, bool loaded,
                                                 const char* condition)
{
    std::vector<ReactionRound> measured(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        Announce("reaction, " + std::string(condition) + ", " + RoundText(i, rounds));
        ReactionRound& round = measured[static_cast<std::size_t>(i)];
        std::optional<CoreLoad> load;
        if (loaded)
            load.emplace(bench.cores);
        MeasureReactions(bench, switches, round.focusgate, round.floor, round.timedFloor);
    }
    return measured;
}

// One figure of Focusgate's reactions beside the same figure of one floor's, per round.
std::vector<Pair> Beside(const std::vector<ReactionRound>& rounds,
                         const std::function<double(const Reactions&)>& figure, Reactions ReactionRound::*floor)
{
    std::vector<Pair> pairs;
    pairs.reserve(rounds.size());
    for (const ReactionRound& round : rounds)
        pairs.push_back({figure(round.focusgate), figure(round.*floor)});
    return pairs;
}

// While activation moves, the system reports no foreground window for a moment. A poll
// that lands there finds no match: the floor sends its switch-off at once, which is early
// right when the switch is away from the monitored application; Focusgate waits until
// the gap has lasted, so its switch-off comes a poll later on those switches. Split by
// direction, the switch-on rows compare like with like.
void PrintReactions(const char* condition, const std::vector<ReactionRound>& rounds, int switches)
{
    std::printf("reaction, SetForegroundWindow to command (ms), %d switches, %s\n", switches, condition);
    const auto all = [](double share) { return [share](const Reactions& r) { return Percentile(r.all, share); }; };
    const auto on = [](double share) { return [share](const Reactions& r) { return Percentile(r.on, share); }; };
    const auto off = [](double share) { return [share](const Reactions& r) { return Percentile(r.off, share); }; };
    const auto wrong = [](const Reactions& r) { return static_cast<double>(r.wrong); };
    const auto floor = &ReactionRound::floor;
    const auto timedFloor = &ReactionRound::timedFloor;
    const struct {
        const char* name;
        double share;
    } ranks[] = {{"p50", 0.50}, {"p95", 0.95}, {"p99", 0.99}, {"max", 1.0}};
    for (const auto& rank : ranks)
        Row(rank.name, Beside(rounds, all(rank.share), floor));
    Row("switches without exactly one right command", Beside(rounds, wrong, floor), "%.0f");
    Row("p50 switching on", Beside(rounds, on(0.5), floor));
    Row("p99 switching on", Beside(rounds, on(0.99), floor));
    Row("p50 switching off", Beside(rounds, off(0.5), floor));
    Row("p99 switching off", Beside(rounds, off(0.99), floor));
    // The floor on the watcher's timer: Focusgate's figure less this one is its own pass,
    // this one less the Sleep floor's is what waiting on that timer costs here.
    Row("p50, floor pausing on the 10 ms timer", Beside(rounds, all(0.5), timedFloor));
    Row("p99, floor pausing on the 10 ms timer", Beside(rounds, all(0.99), timedFloor));
    Row("p50 switching on, floor on the timer", Beside(rounds, on(0.5), timedFloor));
    Row("switches without one right command, timer floor", Beside(rounds, wrong, timedFloor), "%.0f");
}

// A copy of a program built beside the benchmark, in a new folder of this run's own.
std::wstring CopyBuiltProgram(const std::wstring& folder, const std::wstring& fileName)
{
    const std::wstring scratch = MakeScratchFolder(folder);
    const std::wstring copy = scratch + fileName;
    return !scratch.empty() && CopyFileW(BuiltProgram(fileName).c_str(), copy.c_str(), TRUE) ? copy : std::wstring();
}

// The precise figure where there is one, else the process list's.
double CpuMs(DWORD processId, const std::wstring& path)
{
    const double linuxMs = LinuxCpuMs(path);
    if (linuxMs >= 0)
        return linuxMs;
    const auto counters = ReadProcessCounters(processId);
    return counters ? counters->cpuMs : 0;
}

// One idle span with the window in front: each program's CPU time over it, as a
// percentage of one core.
struct IdleRound {
    double focusgate;
    double floor;
    double timedFloor;
};

IdleRound MeasureIdleRound(Bench& bench, HWND front)
{
    BringToFront(front);
    PumpFor(SETTLE_MS);
    ChildProcess& timedFloor = bench.timedFloor;
    const std::wstring& timedFloorPath = bench.timedFloorPath;
    const double focusgateBefore = CpuMs(bench.focusgate.Process().Id(), bench.focusgatePath);
    const double floorBefore = CpuMs(bench.floor.Id(), bench.floorPath);
    const double timedBefore = CpuMs(timedFloor.Id(), timedFloorPath);
    const LARGE_INTEGER start = CounterNow();
    PumpFor(IDLE_SPAN_MS);
    const double spanMs = MillisecondsBetween(start, CounterNow());
    const double focusgateCpu = CpuMs(bench.focusgate.Process().Id(), bench.focusgatePath) - focusgateBefore;
    const double floorCpu = CpuMs(bench.floor.Id(), bench.floorPath) - floorBefore;
    const double timedCpu = CpuMs(timedFloor.Id(), timedFloorPath) - timedBefore;
    return {100.0 * focusgateCpu / spanMs, 100.0 * floorCpu / spanMs, 100.0 * timedCpu / spanMs};
}

void MeasureIdleCost(Bench& bench, HWND front, const char* condition, int rounds)
{
    std::vector<Pair> sleepFloor;
    std::vector<Pair> timerFloor;
    for (int i = 0; i < rounds; ++i) {
        Announce("idle cost" + std::string(condition) + ", " + RoundText(i, rounds));
        const IdleRound round = MeasureIdleRound(bench, front);
        sleepFloor.push_back({round.focusgate, round.floor});
        timerFloor.push_back({round.focusgate, round.timedFloor});
    }
    std::printf("idle cost over %.1f s with nothing changing%s (%% of one core; %s)\n", IDLE_SPAN_MS / 1000.0,
                condition,
                LinuxCpuMs(bench.focusgatePath) >= 0 ? "Linux's run time of the Wine processes"
                                                     : "CPU time from the system's process list");
    Row("CPU time (floor pausing with Sleep)", sleepFloor, "%.3f", true);
    Row("CPU time (floor pausing on the 10 ms timer)", timerFloor, "%.3f", true);
}

// From process creation to its dialog visible on the screen.
double StartUpMs(const std::wstring& program, const wchar_t* caption, ChildProcess& process)
{
    const LARGE_INTEGER start = CounterNow();
    if (!process.Start(program, L""))
        return -1;
    HWND dialog = nullptr;
    const std::wstring title = caption;
    PumpUntil([&] {
        if (!dialog)
            dialog = WaitForProcessWindow(process.Id(), title, 0);
        return dialog && IsWindowVisible(dialog);
    });
    const double elapsed = MillisecondsBetween(start, CounterNow());
    if (dialog)
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    if (!process.WaitForExit(2000, nullptr))
        process.Terminate();
    return dialog ? elapsed : -1;
}

// From process creation to its end; -1 when it did not start or end in time.
double RunMs(const std::wstring& program)
{
    const LARGE_INTEGER start = CounterNow();
    ChildProcess process;
    if (!process.Start(program, L"") || !process.WaitForExit(DEFAULT_DEADLINE_MS, nullptr))
        return -1;
    return MillisecondsBetween(start, CounterNow());
}

// A start while another Focusgate runs brings that one forward and ends; the floor does
// just that. Timed beside a Focusgate of its own, started for each round and closed after.
void MeasureSecondStart(int rounds)
{
    std::vector<Pair> medians;
    std::vector<Pair> slowest;
    for (int round = 0; round < rounds; ++round) {
        Announce("second start, " + RoundText(round, rounds));
        FocusgateProcess running;
        if (!running.Start()) {
            std::printf("second start: the running Focusgate did not start\n");
            return;
        }
        std::vector<double> focusgate;
        std::vector<double> floor;
        for (int i = 0; i < START_UP_RUNS; ++i) {
            focusgate.push_back(RunMs(BuiltProgram(L"Focusgate.exe")));
            floor.push_back(RunMs(BuiltProgram(L"FloorForward.exe")));
        }
        running.CloseAndWait(DEFAULT_DEADLINE_MS, nullptr);
        medians.push_back({Median(focusgate), Median(floor)});
        slowest.push_back({Percentile(focusgate, 1), Percentile(floor, 1)});
    }
    std::printf("second start, process start to its end while one runs (ms; floor: only the bring-forward), %d "
                "starts each\n",
                START_UP_RUNS);
    Row("median", medians, "%.1f", true);
    Row("slowest", slowest, "%.1f", true);
}

// Each start is the only Focusgate: a start beside another would only bring that one forward.
void MeasureStartUp(int rounds)
{
    std::vector<Pair> medians;
    std::vector<Pair> fastest;
    for (int round = 0; round < rounds; ++round) {
        Announce("start-up, " + RoundText(round, rounds));
        std::vector<double> focusgate;
        std::vector<double> floor;
        for (int i = 0; i < START_UP_RUNS; ++i) {
            ChildProcess process;
            focusgate.push_back(StartUpMs(BuiltProgram(L"Focusgate.exe"), FOCUSGATE_CAPTION, process));
            floor.push_back(StartUpMs(BuiltProgram(L"EmptyDialog.exe"), EMPTY_DIALOG_CAPTION, process));
        }
        medians.push_back({Median(focusgate), Median(floor)});
        fastest.push_back({Percentile(focusgate, 0), Percentile(floor, 0)});
    }
    std::printf("start-up, process start to dialog visible (ms), %d starts each\n", START_UP_RUNS);
    Row("median", medians, "%.1f", true);
    Row("fastest", fastest, "%.1f", true);
}

double FileBytes(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<double>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// The running Focusgate's memory beside a freshly started empty dialog's (KiB): the
// working set, then the private bytes.
struct FootprintRound {
    Pair workingSet;
    Pair privateBytes;
};

FootprintRound MeasureFootprintRound(Bench& bench)
{
    ChildProcess emptyDialog;
    emptyDialog.Start(BuiltProgram(L"EmptyDialog.exe"), L"");
    WaitForProcessWindow(emptyDialog.Id(), EMPTY_DIALOG_CAPTION);
    PumpFor(SETTLE_MS);
    const ProcessCounters focusgate = ReadProcessCounters(bench.focusgate.Process().Id()).value_or(ProcessCounters{});
    const ProcessCounters floor = ReadProcessCounters(emptyDialog.Id()).value_or(ProcessCounters{});
    return {{static_cast<double>(focusgate.workingSetBytes) / 1024, static_cast<double>(floor.workingSetBytes) / 1024},
            {static_cast<double>(focusgate.privateCommitBytes) / 1024,
             static_cast<double>(floor.privateCommitBytes) / 1024}};
}

void MeasureFootprint(Bench& bench, int rounds)
{
    std::vector<Pair> workingSet;
    std::vector<Pair> privateBytes;
    for (int i = 0; i < rounds; ++i) {
        Announce("footprint, " + RoundText(i, rounds));
        const FootprintRound round = MeasureFootprintRound(bench);
        workingSet.push_back(round.workingSet);
        privateBytes.push_back(round.privateBytes);
    }
    std::printf("footprint (floor: the empty dialog)\n");
    RowOnce("Focusgate.exe file (bytes; goal 131072)",
            {FileBytes(BuiltProgram(L"Focusgate.exe")), FileBytes(BuiltProgram(L"EmptyDialog.exe"))}, "%.0f", true);
    Row("working set while running (KiB)", workingSet, "%.0f", true);
    Row("private bytes while running (KiB)", privateBytes, "%.0f", true);
}

// The discovery floor: enumerate the processes and read each one's path, the same
// way the program reads it. With leaveOutExited it also asks each process whether it
// has ended, as the program does: an ended process keeps its path while any handle to
// it is open, and the program must not list it.
std::size_t BareDiscovery(bool leaveOutExited)
{
    std::vector<DWORD> ids(10240);
    DWORD bytes = 0;
    K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes);
    std::size_t read = 0;
    wchar_t path[MAX_PATH + 1];
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[i])) {
            DWORD length = MAX_PATH + 1;
            bool readable = QueryFullProcessImageNameW(process, 0, path, &length) != FALSE;
            DWORD exitCode = STILL_ACTIVE;
            if (readable && leaveOutExited)
                readable = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
            read += readable;
            CloseHandle(process);
        }
    }
    return read;
}

// Starts helpers until `count` run, each waited for until its path can be read.
bool StartHelpers(std::vector<ChildProcess>& helpers, std::size_t count)
{
    const std::wstring program = BuiltProgram(L"IdleHelper.exe");
    while (helpers.size() < count) {
        helpers.emplace_back();
        if (!helpers.back().Start(program, L""))
            return false;
    }
    return PumpUntil([&] {
        return std::all_of(helpers.begin(), helpers.end(),
                           [](const ChildProcess& helper) { return !ReadMainModulePath(helper.Id()).empty(); });
    });
}

// One round of Refreshes beside both floors' loops: the medians (ms), and how many paths
// the bare loop read.
struct DiscoveryRound {
    double focusgate = 0;
    double bare = 0;
    double checked = 0;
    std::size_t processes = 0;
};

DiscoveryRound MeasureDiscoveryRound(Bench& bench)
{
    std::vector<double> focusgate;
    std::vector<double> bare;
    std::vector<double> checked;
    std::size_t processes = 0;
    // Taken in turns, each of the three going first in turn, so none gains from the order.
    for (int i = 0; i < 3 * DISCOVERY_RUNS; ++i) {
        const LARGE_INTEGER start = CounterNow();
        switch ((i + i / 3) % 3) {
        case 0:
            bench.focusgate.Command(IDC_REFRESH); // returns once the selector is refilled
            focusgate.push_back(MillisecondsBetween(start, CounterNow()));
            break;
        case 1:
            processes = BareDiscovery(false);
            bare.push_back(MillisecondsBetween(start, CounterNow()));
            break;
        default:
            BareDiscovery(true);
            checked.push_back(MillisecondsBetween(start, CounterNow()));
            break;
        }
    }
    return {Median(focusgate), Median(bare), Median(checked), processes};
}

void MeasureDiscovery(Bench& bench, std::size_t helperCount, std::vector<ChildProcess>& helpers, int rounds)
{
    if (!StartHelpers(helpers, helperCount)) {
        std::printf("discovery with %zu extra processes: the helpers did not start\n", helperCount);
        return;
    }
    PumpFor(SETTLE_MS);
    std::vector<Pair> bare;
    std::vector<Pair> checked;
    std::size_t fewest = SIZE_MAX;
    std::size_t most = 0;
    for (int i = 0; i < rounds; ++i) {
        Announce("discovery, " + std::to_string(helperCount) + " extra processes, " + RoundText(i, rounds));
        const DiscoveryRound round = MeasureDiscoveryRound(bench);
        bare.push_back({round.focusgate, round.bare});
        checked.push_back({round.focusgate, round.checked});
        fewest = std::min(fewest, round.processes);
        most = std::max(most, round.processes);
    }
    // The paths read stay the same from round to round unless a process came or went.
    const std::string paths =
        fewest == most ? std::to_string(most) : std::to_string(fewest) + " to " + std::to_string(most);
    char label[80];
    std::snprintf(label, sizeof label, "median of %d, %zu extra (%s paths read)", DISCOVERY_RUNS, helperCount,
                  paths.c_str());
    Row(label, bare, "%.2f", true);
    Row("  floor leaving out ended processes too", checked, "%.2f", true);
}

bool SetUp(Bench& bench)
{
    const std::wstring monitoredCopy = CopyTestApp(L"bench-monitored", L"BenchGame.exe");
    const std::wstring otherCopy = CopyTestApp(L"bench-other", L"BenchOther.exe");
    if (!bench.monitored.Start(monitoredCopy, L"Bench game") || !bench.other.Start(otherCopy, L"Bench other"))
        return false;
    bench.monitoredPath = ReadMainModulePath(bench.monitored.process.Id());
    bench.focusgatePath = CopyBuiltProgram(L"bench-focusgate", L"Focusgate.exe");
    bench.floorPath = CopyBuiltProgram(L"bench-floor", L"FloorPoller.exe");
    bench.timedFloorPath = CopyBuiltProgram(L"bench-timed-floor", L"FloorPoller.exe");
    // Discovery at start lists the applications; Add picks the monitored one by its name.
    if (!bench.focusgate.StartFrom(bench.focusgatePath) || !AddApp(bench.focusgate, L"BenchGame.exe"))
        return false;
    const std::wstring watched = QuoteArgument(bench.monitoredPath) + L" ";
    return bench.floor.Start(bench.floorPath, watched + QuoteArgument(FLOOR_CHANGER_TITLE)) &&
           bench.timedFloor.Start(bench.timedFloorPath, watched + QuoteArgument(TIMED_FLOOR_CHANGER_TITLE) + L" timer");
}

// What the command line asks for: [SWITCHES] [--rounds R], in either order.
struct Options {
    int switches = DEFAULT_SWITCHES;
    int rounds = DEFAULT_ROUNDS;
    bool valid = true;
};

// A whole number of at least 1, else 0.
int CountOf(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
        return 0;
    return std::atoi(text.c_str());
}

Options ReadOptions(int argc, char** argv)
{
    Options options;
    bool switchesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::string roundsPrefix = "--rounds=";
        if (argument == "--rounds" && i + 1 < argc) {
            options.rounds = CountOf(argv[++i]);
        } else if (argument.rfind(roundsPrefix, 0) == 0) {
            options.rounds = CountOf(argument.substr(roundsPrefix.size()));
        } else if (!switchesGiven && CountOf(argument) > 0) {
            options.switches = std::max(2, CountOf(argument)); // one switch each way at least
            switchesGiven = true;
        } else {
            options.valid = false;
        }
    }
    options.valid = options.valid && options.rounds > 0;
    return options;
}

int Fail(const char* what)
{
    std::printf("benchmark stopped: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ReadOptions(argc, argv);
    if (!options.valid) {
        // On standard error with the parts' names, which ./dev bench shows.
        std::fprintf(stderr, "[bench] usage: FocusBenchmark.exe [SWITCHES] [--rounds R], R at least 1\n");
        return 2;
    }
    const int switches = options.switches;
    const int rounds = options.rounds;
    Bench bench;
    const CoreSet cores = UsableCores();
    // The load spins one thread per usable core: more would only share those.
    bench.cores = cores.count;
    Announce("starting the applications, Focusgate and the floors");
    if (!SetUp(bench))
        return Fail("the applications, Focusgate or the floor pollers did not start");
    PumpFor(SETTLE_MS);

#ifdef NDEBUG
    const char* build = "Release";
#else
    const char* build = "Debug";
#endif
    SYSTEMTIME today;
    GetLocalTime(&today);
    std::printf("Focusgate beside its floors: %s build, %s, under %s, %04u-%02u-%02u, %d rounds\n", build,
                cores.text.c_str(), RunningUnderWine() ? "Wine" : "Windows", today.wYear, today.wMonth, today.wDay,
                rounds);
    ColumnHeads(rounds);

    PrintReactions("machine idle", MeasureReactionRounds(bench, switches, rounds, false, "machine idle"), switches);
    {
        char condition[64];
        std::snprintf(condition, sizeof condition, "every core busy (%lu spinning threads)", bench.cores);
        PrintReactions(condition, MeasureReactionRounds(bench, switches, rounds, true, "every core busy"), switches);
    }

    MeasureIdleCost(bench, bench.other.window, "", rounds);
    {
        // A packaged app's frame in front: the one case in which each pass looks inside
        // the window in front, a child search, whether or not anything changed.
        FrameHostProcess host;
        FramedApp app;
        if (host.Start(L"Bench frame", 1) &&
            app.Start(CopyTestApp(L"bench-packaged", L"BenchPackaged.exe"), host.Frame(0)))
            MeasureIdleCost(bench, host.Frame(0), ", a packaged app's frame in front", rounds);
        else
            std::printf("idle cost with a packaged app's frame in front: the frame host or the app did not start\n");
    }
    MeasureFootprint(bench, rounds);

    std::printf("discovery, one Refresh beside enumerating and reading every path (ms)\n");
    {
        std::vector<ChildProcess> helpers;
        MeasureDiscovery(bench, 0, helpers, rounds); // what start-up spends on it
        MeasureDiscovery(bench, 50, helpers, rounds);
        MeasureDiscovery(bench, 200, helpers, rounds);
    }

    // The starts come last, once the benchmark's own Focusgate has ended.
    if (!bench.focusgate.CloseAndWait(DEFAULT_DEADLINE_MS, nullptr))
        return Fail("the benchmark's Focusgate did not close");
    MeasureStartUp(rounds);
    MeasureSecondStart(rounds);
    Announce("done");
    return 0;
}
