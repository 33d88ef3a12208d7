// Add and Clear seen from outside: their rechecks, with Focusgate.exe as its own process.
#include <gtest/gtest.h>

#include "EndToEndSupport.h"
#include "resources/resource.h"

namespace {

using Lines = std::vector<std::wstring>;

// The second Add's recheck is seen in the one moment when the belief and the answer
// differ: the monitored app is in front while the changer is absent, so it stays
// believed off; then the changer appears. Its presence check would take it to be on
// and send nothing, so a "2|1" can only come from a recheck before that check.
TEST(MonitoredList, AddingTwiceKeepsOneLineAndStillRechecks)
{
    RunningApp game;
    ASSERT_TRUE(game.Start(CopyTestApp(L"twice-game", L"Game.exe"), L"Game"));
    FocusgateProcess focusgate;
    ASSERT_TRUE(focusgate.Start());
    const HWND dialog = focusgate.Dialog();
    ASSERT_TRUE(AddApp(focusgate, L"Game.exe"));
    ASSERT_TRUE(BringToFront(game.window));

    // Just after a check has shown the warning, the next is about a second away.
    ASSERT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }, 3000));
    ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog); }, 3000));
    StandInChanger changer;
    ASSERT_TRUE(changer.Start());
    focusgate.Command(IDC_ADD);
    ASSERT_TRUE(WarningShows(dialog)) << "the presence check came first; the stand-in started too slowly";

    ASSERT_TRUE(changer.WaitForPayloadCount(1, 3000));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|1");
    EXPECT_EQ(MonitoredLines(dialog), Lines{L"Game.exe"});
    EXPECT_TRUE(PumpUntil([&] { return !OffPictureShows(dialog); }));
}

TEST(MonitoredList, ClearWithAMonitoredAppInFrontSwitchesTheChangerOff)
{
    RunningApp game;
    RunningApp other;
    ASSERT_TRUE(game.Start(CopyTestApp(L"clear-game", L"Game.exe"), L"Game"));
    ASSERT_TRUE(other.Start(CopyTestApp(L"clear-other", L"Other.exe"), L"Other"));
    StandInChanger changer;
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));
    const HWND dialog = focusgate.Dialog();
    ASSERT_TRUE(MonitorAndSwitchTo(focusgate, changer, L"Game.exe", game.window));

    // Sent without moving the foreground: the switch-off comes from Clear's recheck alone.
    focusgate.Command(IDC_CLEAR);
    ASSERT_TRUE(changer.WaitForPayloadCount(3));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1 2|0");
    EXPECT_EQ(GetForegroundWindow(), game.window);
    EXPECT_EQ(MonitoredLines(dialog), Lines{});
    EXPECT_TRUE(PumpUntil([&] { return OffPictureShows(dialog); }));

    // No longer monitored: coming back to it sends nothing.
    ASSERT_TRUE(BringToFront(other.window));
    ASSERT_TRUE(BringToFront(game.window));
    PumpFor(QUIET_PERIOD_MS);
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1 2|0");
}

} // namespace
