// The presence check seen from outside: the warning's blinking while the voice changer
// is absent, and what happens when it appears or quits, with Focusgate.exe as its own process.
#include <gtest/gtest.h>

#include <cstdio>

#include "EndToEndSupport.h"
#include "Timing.h"
#include "resources/resource.h"

namespace {

// A check runs about once a second; these bounds on each blink catch one that is far
// off, the median of them one that is steadily off.
constexpr double SHORTEST_BLINK_MS = 500;
constexpr double LONGEST_BLINK_MS = 2500;
// Longer than one check period, so a label that still blinks is caught.
constexpr DWORD LONGER_THAN_A_CHECK_MS = 1500;
// A new instance is noticed at the next check, about a second after the last one.
constexpr DWORD NEXT_CHECK_DEADLINE_MS = 3000;

// Quits the running stand-in and starts the next one at once, as a crash with an
// automatic restart does. Called soon after a check has found the running one, so the
// next check, about a second later, comes after the new instance is up and no check sees
// the voice changer absent.
bool RestartAtOnce(StandInChanger& running, StandInChanger& next)
{
    const ULONGLONG start = GetTickCount64();
    running.Stop();
    const bool started = next.Start();
    std::printf("voice changer away for %llu ms\n", GetTickCount64() - start);
    return started;
}

TEST(Presence, WarningBlinksStartingShownWhileTheChangerIsAbsent)
{
    // Each change is one check; the first is timed from the window showing.
    constexpr int CHANGES = 7;
    FocusgateProcess focusgate;
    ASSERT_TRUE(focusgate.Start());
    const HWND dialog = focusgate.Dialog();
    const Stopwatch watch;
    std::vector<double> changes{0};
    ASSERT_TRUE(WarningShows(dialog)) << "the first check shows the warning";

    bool shown = true;
    for (int change = 0; change < CHANGES; ++change) {
        ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog) != shown; }, 3000)) << "change " << change;
        shown = !shown;
        changes.push_back(watch.ElapsedMs());
        EXPECT_TRUE(OffPictureShows(dialog)) << "the picture is not the warning's to touch";
    }
    const std::vector<double> intervals = Intervals(changes);
    std::printf("warning changes after (ms, the first from the window showing):");
    for (const double interval : intervals)
        std::printf(" %.0f", interval);
    std::printf("\n");

    // Shown for a whole period first: a label that started hidden would change at once.
    EXPECT_GE(intervals.front(), SHORTEST_BLINK_MS);
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        EXPECT_GE(intervals[i], SHORTEST_BLINK_MS) << "change " << i;
        EXPECT_LE(intervals[i], LONGEST_BLINK_MS) << "change " << i;
    }
    const double median = Median({intervals.begin() + 1, intervals.end()});
    EXPECT_GE(median, CHECK_PERIOD_LOWEST_MS) << "the warning blinks faster than once a second";
    EXPECT_LE(median, CHECK_PERIOD_HIGHEST_MS) << "the warning blinks slower than once a second";
}

TEST(Presence, ChangerAppearingWithAnUnmonitoredAppInFrontIsSwitchedOff)
{
    RunningApp other;
    ASSERT_TRUE(other.Start(CopyTestApp(L"presence-other", L"Other.exe"), L"Other"));
    FocusgateProcess focusgate;
    ASSERT_TRUE(focusgate.Start());
    const HWND dialog = focusgate.Dialog();
    ASSERT_TRUE(BringToFront(other.window));
    ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog); }));

    StandInChanger changer;
    ASSERT_TRUE(changer.Start());
    ASSERT_TRUE(changer.WaitForPayloadCount(1, 3000));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0");
    EXPECT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }));
    EXPECT_TRUE(HoldsFor([&] { return !WarningShows(dialog) && OffPictureShows(dialog); }, LONGER_THAN_A_CHECK_MS));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0");
}

TEST(Presence, ChangerAppearingWithAMonitoredAppInFrontIsLeftOn)
{
    RunningApp game;
    RunningApp other;
    ASSERT_TRUE(game.Start(CopyTestApp(L"presence-game", L"Game.exe"), L"Game"));
    ASSERT_TRUE(other.Start(CopyTestApp(L"presence-other", L"Other.exe"), L"Other"));
    FocusgateProcess focusgate;
    ASSERT_TRUE(focusgate.Start());
    const HWND dialog = focusgate.Dialog();
    ASSERT_TRUE(AddApp(focusgate, L"Game.exe"));
    // With no changer to switch on, the match changes nothing.
    ASSERT_TRUE(BringToFront(game.window));
    ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog); }));

    StandInChanger changer;
    ASSERT_TRUE(changer.Start());
    // Found: the warning stops blinking, and the recheck finds the state already matching.
    EXPECT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }, 3000));
    EXPECT_TRUE(HoldsFor([&] { return !WarningShows(dialog) && OffPictureShows(dialog); }, LONGER_THAN_A_CHECK_MS))
        << "no picture message goes out when nothing is sent";
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "");

    // It was taken to be on: leaving the monitored app switches it off.
    ASSERT_TRUE(BringToFront(other.window));
    ASSERT_TRUE(changer.WaitForPayloadCount(1));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0");
}

// Each "2|0" comes right after a check has found the instance, so every restart falls
// between two checks; three in a row, as a crashing voice changer restarts.
TEST(Presence, ChangerRestartedBetweenTwoChecksWithAnUnmonitoredAppInFrontIsSwitchedOff)
{
    RunningApp other;
    ASSERT_TRUE(other.Start(CopyTestApp(L"restart-other", L"Other.exe"), L"Other"));
    StandInChanger instances[4];
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(instances[0], focusgate));
    const HWND dialog = focusgate.Dialog();
    ASSERT_TRUE(BringToFront(other.window));

    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(RestartAtOnce(instances[i - 1], instances[i])) << "restart " << i;
        ASSERT_TRUE(instances[i].WaitForPayloadCount(1, NEXT_CHECK_DEADLINE_MS))
            << "restart " << i << ": the new instance was never switched off";
        EXPECT_EQ(Joined(instances[i].ReceivedPayloads()), "2|0") << "restart " << i;
    }
    EXPECT_EQ(Joined(instances[0].ReceivedPayloads()), "2|0");
    EXPECT_TRUE(PumpUntil([&] { return OffPictureShows(dialog); }));
}

// The user comes to a monitored application while the voice changer restarts: the old
// instance is gone, so nothing can be switched on, and the new one is taken to be on.
// Nothing is sent while the application stays in front; leaving it switches the new
// instance off.
TEST(Presence, ChangerRestartedBetweenTwoChecksWithAMonitoredAppInFrontIsLeftOn)
{
    RunningApp game;
    RunningApp other;
    ASSERT_TRUE(game.Start(CopyTestApp(L"restart-game", L"Game.exe"), L"Game"));
    ASSERT_TRUE(other.Start(CopyTestApp(L"restart-other", L"Other.exe"), L"Other"));
    StandInChanger first;
    StandInChanger second;
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(first, focusgate));
    ASSERT_TRUE(AddApp(focusgate, L"Game.exe"));

    const ULONGLONG start = GetTickCount64();
    first.Stop();
    ASSERT_TRUE(BringToFront(game.window));
    ASSERT_TRUE(second.Start());
    std::printf("voice changer away for %llu ms\n", GetTickCount64() - start);
    EXPECT_TRUE(HoldsFor([&] { return second.ReceivedPayloads().empty(); }, LONGER_THAN_A_CHECK_MS))
        << "the new instance is taken to be on, as the monitored app in front wants";

    ASSERT_TRUE(BringToFront(other.window));
    ASSERT_TRUE(second.WaitForPayloadCount(1)) << "the new instance was never switched off";
    EXPECT_EQ(Joined(second.ReceivedPayloads()), "2|0");
    EXPECT_EQ(Joined(first.ReceivedPayloads()), "2|0");
}

TEST(Presence, ChangerQuittingWhileOnKeepsTheOnPicture)
{
    RunningApp game;
    RunningApp other;
    ASSERT_TRUE(game.Start(CopyTestApp(L"presence-game", L"Game.exe"), L"Game"));
    ASSERT_TRUE(other.Start(CopyTestApp(L"presence-other", L"Other.exe"), L"Other"));
    StandInChanger changer;
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));
    const HWND dialog = focusgate.Dialog();
    ASSERT_TRUE(MonitorAndSwitchTo(focusgate, changer, L"Game.exe", game.window));
    ASSERT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1");
    ASSERT_TRUE(PumpUntil([&] { return !OffPictureShows(dialog); }));

    changer.Stop();
    auto onPictureShows = [&] { return !OffPictureShows(dialog); };
    EXPECT_TRUE(PumpUntil([&] { return WarningShows(dialog) || !onPictureShows(); }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return !WarningShows(dialog) || !onPictureShows(); }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return WarningShows(dialog) || !onPictureShows(); }, 3000));
    EXPECT_TRUE(onPictureShows());

    // Switching away finds no changer to switch off: the picture still says ON.
    ASSERT_TRUE(BringToFront(other.window));
    EXPECT_TRUE(HoldsFor(onPictureShows, QUIET_PERIOD_MS));

    // Back again with Other in front: taken to be on, then switched off.
    ASSERT_TRUE(changer.Start());
    ASSERT_TRUE(changer.WaitForPayloadCount(1, 3000));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0");
    EXPECT_TRUE(PumpUntil([&] { return OffPictureShows(dialog); }));
}

} // namespace
