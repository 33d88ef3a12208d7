// Closing the window while Focusgate is under each kind of load ends the process with
// exit code 0 within CLOSE_BOUND_MS, every time; and once the window has gone, no
// command reaches the voice changer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Premise.h"
#include "ReliabilitySupport.h"
#include "activation/FocusWatcher.h"
#include "core/SharedState.h"
#include "resources/resource.h"

namespace {

// Runs the load on a thread of its own from Start until the destructor.
class Load {
public:
    using Step = std::function<void()>;
    explicit Load(Step work) : step(std::move(work)) {}
    ~Load() { Stop(); }
    void Start()
    {
        thread = std::thread([this] {
            while (running)
                this->step();
        });
    }
    void Stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    Step step;
    std::atomic<bool> running{true};
    std::thread thread;
};

struct LoadCase {
    const char* name;
    // The load for the stage's Focusgate of this close; it may start the stand-in it needs.
    std::function<std::unique_ptr<Load>(Stage&)> make;
    // The stand-in's options; null: no stand-in.
    const wchar_t* changerOptions;
};

void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShutdownUnderLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ShutdownUnderLoad, EveryCloseEndsTheProcessWithZeroPromptly)
{
    const LoadCase& c = GetParam();
    const int closes = Scaled(2, 12); // 60 closes in a soak
    // The applications are started once for all closes; the stand-in and Focusgate anew for each.
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
    double slowestMs = 0;
    double totalMs = 0;
    ULONGLONG totalStalledMs = 0;
    int checked = 0;
    for (int i = 0; i < closes; ++i) {
        SCOPED_TRACE(testing::Message() << "close " << i + 1);
        if (c.changerOptions) {
            ASSERT_TRUE(stage.StartBesideChanger(c.changerOptions)); // past the start-up recheck's send
        } else {
            ASSERT_TRUE(stage.StartFocusgate());
        }
        FocusgateProcess& focusgate = stage.focusgate;
        ASSERT_TRUE(stage.Monitor(L"Game.exe"));
        const std::unique_ptr<Load> load = c.make(stage);
        load->Start();
        PumpFor(static_cast<DWORD>(50 + 37 * i % 200)); // close at a different moment each time
        DWORD exitCode = 1;
        double closeMs = 0;
        ULONGLONG stalledMs = 0;
        ASSERT_TRUE(CloseTimed(focusgate, &exitCode, &closeMs, &stalledMs))
            << "not ended within " << CLOSE_BOUND_MS << " ms and " << stalledMs << " ms of stalls";
        load->Stop();
        stage.changer.Stop();
        EXPECT_EQ(exitCode, 0u);
        slowestMs = std::max(slowestMs, closeMs);
        totalMs += closeMs;
        totalStalledMs += stalledMs;
        ++checked;
        ReportProgress(c.name, checked, closes);
    }
    std::printf("%s: exits checked: %d, all with code 0; close took %.0f ms on average, %.0f ms at most; this thread "
                "stalled %llu ms in all\n",
                c.name, checked, totalMs / checked, slowestMs, totalStalledMs);
}

std::unique_ptr<Load> Storm(Stage& stage)
{
    const std::vector<HWND> windows{stage.Window(L"Game.exe"), stage.Window(L"Other.exe"), stage.Dialog()};
    return std::make_unique<Load>([windows, seed = 7u]() mutable { StormFocus(windows, 100, seed++); });
}

// Refresh, Add and Clear as fast as the window answers, while helper processes come and go.
std::unique_ptr<Load> ListCommands(Stage& stage)
{
    const HWND dialog = stage.Dialog();
    return std::make_unique<Load>([dialog] {
        for (const int id : {IDC_REFRESH, IDC_ADD, IDC_CLEAR}) {
            DWORD_PTR result = 0;
            SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0, SMTO_NORMAL, ANSWER_BOUND_MS,
                                &result);
        }
        ChildProcess child;
        if (child.Start(BuiltProgram(L"TestApp.exe"), L"--hidden --title Churn"))
            child.Terminate();
    });
}

// The private messages and WM_COPYDATA from outside, as fast as the window takes them.
std::unique_ptr<Load> MessageFlood(Stage& stage)
{
    const HWND dialog = stage.Dialog();
    return std::make_unique<Load>([dialog] {
        char payload[] = "2|1";
        COPYDATASTRUCT data{42, 3, payload};
        const struct {
            UINT message;
            LPARAM lParam;
        } messages[] = {
            {UM_CHECK_CHANGER, 0}, {UM_SHOW_ON, 0}, {UM_SHOW_OFF, 0}, {WM_COPYDATA, reinterpret_cast<LPARAM>(&data)}};
        for (const auto& m : messages) {
            DWORD_PTR result = 0;
            SendMessageTimeoutW(dialog, m.message, 0, m.lParam, SMTO_NORMAL, ANSWER_BOUND_MS, &result);
        }
    });
}

// The changer quits and comes back again and again, while the foreground moves.
std::unique_ptr<Load> ChangerRestarts(Stage& stage)
{
    const std::vector<HWND> windows{stage.Window(L"Game.exe"), stage.Window(L"Other.exe")};
    return std::make_unique<Load>([windows, seed = 11u]() mutable {
        StandInChanger changer;
        changer.Start(L"--exit-after 30");
        StormFocus(windows, 10, seed++);
        changer.WaitForExit(DEFAULT_DEADLINE_MS, nullptr);
    });
}

// The watcher stays inside its send for seconds: nothing to add, the stand-in is the load.
std::unique_ptr<Load> Nothing(Stage&)
{
    return std::make_unique<Load>([] { Sleep(10); });
}

INSTANTIATE_TEST_SUITE_P(Loads, ShutdownUnderLoad,
                         ::testing::Values(LoadCase{"HungChanger", Nothing, L"--block 5000"},
                                           LoadCase{"FocusStorm", Storm, L""},
                                           LoadCase{"ListCommandsAndProcessChurn", ListCommands, L""},
                                           LoadCase{"MessageFlood", MessageFlood, L""},
                                           LoadCase{"ChangerRestarts", ChangerRestarts, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// A watcher pass already under way when the window went may finish: one pass and its
// send, and the millisecond the stand-in's stamps and ours are cut to.
constexpr long long ONE_PASS_ALLOWANCE_MS = WATCH_INTERVAL_MS + 5 + 1;
// Focusgate's WM_DESTROY pauses this long before the handle can go.
constexpr long long SHUTDOWN_PAUSE_MS = 100;
// Foreground switches after that pass and before the process ended, each one a change
// the watcher would answer with a command: a quick alternation in which a running
// watcher's passes would have met a change.
constexpr int SWITCHES_AFTER_THE_CLOSE = 3;

// Switches the foreground between a monitored and an unmonitored window, each switch
// made once the window answers, from Start until Stop; notes when each one was made.
class AlternatingFront {
public:
    AlternatingFront(HWND monitoredWindow, HWND unmonitoredWindow) : windows{monitoredWindow, unmonitoredWindow} {}
    ~AlternatingFront() { Stop(); }
    AlternatingFront(const AlternatingFront&) = delete;
    AlternatingFront& operator=(const AlternatingFront&) = delete;

    void Start()
    {
        thread = std::thread([this] {
            for (std::size_t next = 0; running; next = 1 - next) {
                RequestForeground(windows[next]);
                DWORD_PTR result = 0;
                SendMessageTimeoutW(windows[next], WM_NULL, 0, 0, SMTO_NORMAL, ANSWER_BOUND_MS, &result);
                const unsigned long madeMs = LocalMillisecondsOfDay();
                std::lock_guard<std::mutex> guard(lock);
                switchedMs.push_back(madeMs);
            }
        });
    }
    void Stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    // The switches made after `from` and before `to` (times of day in milliseconds).
    int SwitchesBetween(unsigned long from, unsigned long to)
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<int>(std::count_if(switchedMs.begin(), switchedMs.end(), [&](unsigned long made) {
            return MillisecondsFrom(from, made) > 0 && MillisecondsFrom(made, to) > 0;
        }));
    }
    // True when, after `from` and before `to` (times of day in milliseconds), each of the
    // two windows had the front at a stretch for longer than a watcher's pause, its pass
    // and send: whichever the watcher saw last, a watcher still running would have met the
    // other and answered the change with a command. A switch is asked for right after the one
    // before was answered, so its window has the front from that answer to its own.
    bool BothHeldTheFrontForAPassBetween(unsigned long from, unsigned long to)
    {
        std::lock_guard<std::mutex> guard(lock);
        bool held[2] = {false, false};
        for (std::size_t i = 1; i < switchedMs.size(); ++i) {
            const long long start = std::max(0LL, MillisecondsFrom(from, switchedMs[i - 1]));
            const long long end = std::min(MillisecondsFrom(from, to), MillisecondsFrom(from, switchedMs[i]));
            if (end - start > ONE_PASS_ALLOWANCE_MS)
                held[i % 2] = true; // switch i went to windows[i % 2]
        }
        return held[0] && held[1];
    }

private:
    HWND windows[2];
    std::atomic<bool> running{true};
    std::mutex lock;
    std::vector<unsigned long> switchedMs;
    std::thread thread;
};

// The moments of a close as another process sees them, looked for without pause:
// DestroyWindow takes the window off the screen first, then sends WM_DESTROY, and the
// handle stays valid until that has returned. WM_DESTROY, where the watcher is told to
// stop, began after the window left the screen and at least the shutdown pause before
// the handle went; on a busy machine the first can be tens of milliseconds early.
struct CloseMoments {
    bool ended = false;
    bool watched = false;       // the window was seen hidden and gone before the process ended
    unsigned long hiddenMs = 0; // times of day in milliseconds
    unsigned long goneMs = 0;   // IsWindow false
    unsigned long endedMs = 0;  // the process handle signalled
    DWORD exitCode = 1;
    // The latest moment at which WM_DESTROY can have begun.
    unsigned long DestroyedByMs() const
    {
        return MillisecondsFrom(hiddenMs, goneMs) > SHUTDOWN_PAUSE_MS
                   ? goneMs - static_cast<unsigned long>(SHUTDOWN_PAUSE_MS)
                   : hiddenMs;
    }
};

CloseMoments CloseAndWatch(FocusgateProcess& focusgate)
{
    CloseMoments moments;
    const HWND dialog = focusgate.Dialog();
    const HANDLE process = focusgate.Process().Handle();
    const ULONGLONG deadline = GetTickCount64() + CLOSE_BOUND_MS;
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    bool hidden = false;
    bool gone = false;
    while (GetTickCount64() < deadline) {
        const unsigned long now = LocalMillisecondsOfDay();
        if (!hidden && !IsWindowVisible(dialog)) {
            hidden = true;
            moments.hiddenMs = now;
        }
        if (!gone && !IsWindow(dialog)) {
            gone = true;
            moments.goneMs = now;
        }
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            moments.ended = true;
            moments.watched = hidden && gone;
            moments.endedMs = now;
            GetExitCodeProcess(process, &moments.exitCode);
            break;
        }
    }
    return moments;
}

// From one watcher pass after the window is destroyed until the process ends, the
// watcher sends nothing, while the foreground keeps moving between a monitored and an
// unmonitored application.
TEST(ShutdownCommands, NothingReachesTheChangerOncePastThePassUnderWayAtTheClose)
{
    const int closes = Scaled(3, 30);
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
    for (int i = 0; i < closes; ++i) {
        SCOPED_TRACE(testing::Message() << "close " << i + 1);
        // A test thread descheduled through the whole close sees none of it: that close
        // is played again, never counted as one without commands.
        PlayUntilThePremiseHolds("the foreground kept moving after the close", [&](bool* held) {
            ASSERT_TRUE(stage.StartBesideChanger());
            ASSERT_TRUE(stage.Monitor(L"Game.exe"));
            AlternatingFront front(stage.Window(L"Game.exe"), stage.Window(L"Other.exe"));
            front.Start();
            PumpFor(static_cast<DWORD>(100 + 53 * i % 150)); // close at a different moment each time
            const CloseMoments moments = CloseAndWatch(stage.focusgate);
            front.Stop();
            ASSERT_TRUE(moments.ended) << "not ended within " << CLOSE_BOUND_MS << " ms";
            EXPECT_EQ(moments.exitCode, 0u);

            const unsigned long destroyedMs = moments.DestroyedByMs();
            const unsigned long lastPassEndMs = destroyedMs + ONE_PASS_ALLOWANCE_MS;
            // On a busy machine the switches slow down, and fewer fit in before the end: two
            // that each held the front for a whole pass are a change as sure to be met.
            const int switchesAfter = front.SwitchesBetween(lastPassEndMs, moments.endedMs);
            const bool bothHeld = front.BothHeldTheFrontForAPassBetween(lastPassEndMs, moments.endedMs);
            *held = moments.watched && (switchesAfter >= SWITCHES_AFTER_THE_CLOSE || bothHeld);
            int late = 0;
            std::string lateCommands;
            for (const LoggedCommand& command : stage.changer.ReceivedCommands()) {
                const long long after = MillisecondsFrom(destroyedMs, command.arrivedMs);
                if (after > ONE_PASS_ALLOWANCE_MS) {
                    ++late;
                    lateCommands += " " + command.text + " at +" + std::to_string(after) + " ms";
                }
            }
            std::printf("close %d: window hidden, destroyed by +%lld ms, handle gone at +%lld ms, process ended at "
                        "+%lld ms; %d switches after the pass under way%s, %d commands after it\n",
                        i + 1, MillisecondsFrom(moments.hiddenMs, destroyedMs),
                        MillisecondsFrom(moments.hiddenMs, moments.goneMs),
                        MillisecondsFrom(moments.hiddenMs, moments.endedMs), switchesAfter,
                        bothHeld ? ", each window in front for a pass" : "", late);
            if (*held) {
                EXPECT_EQ(late, 0) << "commands after the window was destroyed:" << lateCommands;
            }
            stage.changer.Stop();
        });
        ASSERT_FALSE(HasFatalFailure());
    }
}

} // namespace
