// The presence check seen from outside: the warning's blinking while the voice changer
// is absent, and what happens when it appears or quits, with Focusgate.exe as its own process.
#include <gtest/gtest.h>

#include <cstdio>

#include "EndToEndSupport.h"
#include "resources/resource.h"

namespace {

// A check runs about once a second; these bounds only catch a blink that is far off.
constexpr ULONGLONG SHORTEST_BLINK_MS = 500;
constexpr ULONGLONG LONGEST_BLINK_MS = 2500;
// Longer than one check period, so a label that still blinks is caught.
constexpr DWORD LONGER_THAN_A_CHECK_MS = 1500;

TEST(Presence, WarningBlinksStartingShownWhileTheChangerIsAbsent)
{
    FocusgateProcess focusgate;
    ASSERT_TRUE(focusgate.Start());
    const HWND dialog = focusgate.Dialog();
    ULONGLONG last = GetTickCount64();
    ASSERT_TRUE(WarningShows(dialog)) << "the first check shows the warning";

    std::vector<ULONGLONG> intervals;
    bool shown = true;
    for (int change = 0; change < 5; ++change) {
        ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog) != shown; }, 3000)) << "change " << change;
        shown = !shown;
        const ULONGLONG now = GetTickCount64();
        intervals.push_back(now - last);
        last = now;
        EXPECT_TRUE(OffPictureShows(dialog)) << "the picture is not the warning's to touch";
    }
    std::printf("warning changes after (ms, the first from the window showing):");
    for (ULONGLONG interval : intervals)
        std::printf(" %llu", interval);
    std::printf("\n");

    // Shown for a whole period first: a label that started hidden would change at once.
    EXPECT_GE(intervals.front(), SHORTEST_BLINK_MS);
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        EXPECT_GE(intervals[i], SHORTEST_BLINK_MS) << "change " << i;
        EXPECT_LE(intervals[i], LONGEST_BLINK_MS) << "change " << i;
    }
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
