// Add and Clear seen from outside: their rechecks, with Focusgate.exe as its own process.
#include <gtest/gtest.h>

#include <cstdio>

#include "Premise.h"
#include "Stage.h"
#include "TestSupport.h"
#include "resources/resource.h"

namespace {

using Lines = std::vector<std::wstring>;

// One try of the scenario below; *beforeTheCheck says whether the Add came before the
// presence check found the changer, and only then are its outcomes checked.
void AddTwiceBeforeTheChangerIsFound(bool* beforeTheCheck)
{
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe"}));
    ASSERT_TRUE(stage.StartFocusgate());
    const HWND dialog = stage.Dialog();
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    ASSERT_TRUE(BringToFront(stage.Window(L"Game.exe")));

    // Just after a check has shown the warning, the next is about a second away; the
    // stand-in's process start, the slow part, is paid before.
    ASSERT_TRUE(stage.changer.StartHeldBack());
    ASSERT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }, 3000));
    ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog); }, 3000));
    const Stopwatch sinceTheCheck;
    ASSERT_TRUE(stage.changer.ComeUp());
    stage.focusgate.Command(IDC_ADD);
    // Still shown: no check has run since the one that showed it, so none found the changer.
    *beforeTheCheck = WarningShows(dialog);
    std::printf("the stand-in came up and Add was sent %.0f ms after the check%s\n", sinceTheCheck.ElapsedMs(),
                *beforeTheCheck ? "" : "; the next check came first, so the scenario is played again");
    if (!*beforeTheCheck)
        return;

    ASSERT_TRUE(stage.changer.WaitForPayloadCount(1, 3000));
    EXPECT_EQ(stage.Received(), "2|1");
    EXPECT_EQ(MonitoredLines(dialog), Lines{L"Game.exe"});
    EXPECT_TRUE(PumpUntil([&] { return !OffPictureShows(dialog); }));
}

// The second Add's recheck is seen in the one moment when the belief and the answer
// differ: the monitored app is in front while the changer is absent, so it stays
// believed off; then the changer appears. Its presence check would take it to be on
// and send nothing, so a "2|1" can only come from a recheck before that check. The
// stand-in must come up and the Add go out within one check period; where a busy machine
// took longer, the check came first, and the scenario is played again from the start.
TEST(MonitoredList, AddingTwiceKeepsOneLineAndStillRechecks)
{
    PlayUntilThePremiseHolds("the Add came before the next check", AddTwiceBeforeTheChangerIsFound);
}

TEST(MonitoredList, ClearWithAMonitoredAppInFrontSwitchesTheChangerOff)
{
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    const HWND dialog = stage.Dialog();
    const HWND game = stage.Window(L"Game.exe");
    ASSERT_TRUE(stage.MonitorAndSwitchTo(L"Game.exe"));

    // Sent without moving the foreground: the switch-off comes from Clear's recheck alone.
    stage.focusgate.Command(IDC_CLEAR);
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(3));
    EXPECT_EQ(stage.Received(), "2|0 2|1 2|0");
    EXPECT_EQ(GetForegroundWindow(), game);
    EXPECT_EQ(MonitoredLines(dialog), Lines{});
    EXPECT_TRUE(PumpUntil([&] { return OffPictureShows(dialog); }));

    // No longer monitored: coming back to it sends nothing.
    ASSERT_TRUE(BringToFront(stage.Window(L"Other.exe")));
    ULONGLONG back = 0;
    ASSERT_TRUE(BringToFront(game, DEFAULT_DEADLINE_MS, &back));
    EXPECT_TRUE(HoldsSince(back, QUIET_PERIOD_MS, [&] { return stage.Received() == "2|0 2|1 2|0"; }));
}

} // namespace
