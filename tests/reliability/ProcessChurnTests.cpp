// Processes coming and going while discovery runs again and again, and the list
// commands run round after round while the watcher acts on each: no crash, and neither
// Focusgate's handle count nor its private commit grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "ReliabilitySupport.h"
#include "resources/resource.h"

namespace {

// Rounds before the first reading, so buffers that live for the run are already there.
constexpr int WARM_UP_ROUNDS = 10;

bool SelectorLists(HWND dialog, const std::wstring& name)
{
    const auto items = SelectorItems(dialog);
    return std::find(items.begin(), items.end(), name) != items.end();
}

// Starts short-lived processes one after another on a thread of its own, each ended
// after a few milliseconds, so some of them vanish between discovery's enumeration and
// its read of their path.
class ProcessChurn {
public:
    ProcessChurn() : thread([this] { Run(); }) {}
    ~ProcessChurn() { Stop(); }
    void Stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    int Churned() const { return churned; }
    int Failed() const { return failed; }

private:
    void Run()
    {
        const std::wstring program = BuiltProgram(L"TestApp.exe");
        for (unsigned i = 0; running; ++i) {
            ChildProcess child;
            if (!child.Start(program, L"--hidden --title Churn")) {
                ++failed;
                continue;
            }
            Sleep(i % 8); // from at once to a few passes of discovery's loop
            child.Terminate();
            ++churned;
        }
    }

    std::atomic<bool> running{true};
    std::atomic<int> churned{0};
    std::atomic<int> failed{0};
    std::thread thread;
};

TEST(ProcessChurn, RefreshWhileProcessesComeAndGo)
{
    const int rounds = Scaled(100, 1000);
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe"}));
    ASSERT_TRUE(stage.StartFocusgate());
    FocusgateProcess& focusgate = stage.focusgate;
    const HWND dialog = stage.Dialog();
    ProcessChurn churn;
    for (int i = 0; i < WARM_UP_ROUNDS; ++i)
        focusgate.Command(IDC_REFRESH);
    const LeakWatch leaks(focusgate.Process().Id());

    const Stopwatch watch;
    for (int i = 0; i < rounds; ++i) {
        focusgate.Command(IDC_REFRESH);
        ASSERT_TRUE(focusgate.Process().Running()) << "round " << i;
        ReportProgress("refreshes under process churn", i + 1, rounds);
    }
    const double ms = watch.ElapsedMs();
    churn.Stop();
    std::printf("refreshes: %d in %.0f ms; processes churned meanwhile: %d (%d could not be started)\n", rounds, ms,
                churn.Churned(), churn.Failed());
    EXPECT_GT(churn.Churned(), 0);
    EXPECT_EQ(churn.Failed(), 0);
    focusgate.Command(IDC_REFRESH);
    EXPECT_TRUE(SelectorLists(dialog, L"Game.exe")) << "a lasting process dropped out of the list";
    leaks.ExpectNoGrowth("refresh under process churn");
}

TEST(ProcessChurn, RefreshAddAndClearRoundsWhileTheWatcherActs)
{
    const int rounds = Scaled(100, 1000);
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    StandInChanger& changer = stage.changer;
    FocusgateProcess& focusgate = stage.focusgate;
    const HWND dialog = stage.Dialog();
    // Game in front: each Add's recheck switches the changer on, each Clear's off.
    ASSERT_TRUE(BringToFront(stage.Window(L"Game.exe")));
    auto round = [&] {
        focusgate.Command(IDC_REFRESH);
        if (!SelectApp(dialog, L"Game.exe"))
            return false;
        focusgate.Command(IDC_ADD);
        focusgate.Command(IDC_CLEAR);
        return true;
    };
    for (int i = 0; i < WARM_UP_ROUNDS; ++i)
        ASSERT_TRUE(round());
    const LeakWatch leaks(focusgate.Process().Id());

    const Stopwatch watch;
    for (int i = 0; i < rounds; ++i) {
        ASSERT_TRUE(round()) << "round " << i;
        ReportProgress("rounds of Refresh, Add and Clear", i + 1, rounds);
    }
    const double ms = watch.ElapsedMs();

    // The last Clear leaves the changer off and the list empty; one more Add turns it on.
    EXPECT_TRUE(PumpUntil([&] { return changer.ReceivedPayloads().back() == "2|0" && OffPictureShows(dialog); }));
    EXPECT_TRUE(MonitoredLines(dialog).empty());
    std::printf("rounds of Refresh, Add and Clear: %d in %.0f ms; commands received: %zu\n", rounds, ms,
                changer.ReceivedPayloads().size());
    leaks.ExpectNoGrowth("list command rounds");
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    EXPECT_TRUE(PumpUntil([&] { return changer.ReceivedPayloads().back() == "2|1" && !OffPictureShows(dialog); }));
}

} // namespace
