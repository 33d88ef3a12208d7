// Rapid switches between monitored applications, with Focusgate.exe as its own process.
#include <gtest/gtest.h>

#include <cstdio>

#include "EndToEndSupport.h"

namespace {

// Between two windows of different threads the system reports no foreground window
// for a millisecond or two; a 10 ms watcher lands in that gap in about one switch in
// thirty. A gap that short must not switch the changer off and on again.
TEST(FocusSwitches, PassingGapsWithoutAForegroundWindowDoNotSwitchOff)
{
    constexpr int SWITCHES = 150;
    RunningApp game;
    RunningApp chess;
    ASSERT_TRUE(game.Start(CopyTestApp(L"switch-game", L"Game.exe"), L"Game"));
    ASSERT_TRUE(chess.Start(CopyTestApp(L"switch-chess", L"Chess.exe"), L"Chess"));
    StandInChanger changer;
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));
    ASSERT_TRUE(AddApp(focusgate, L"Game.exe"));
    ASSERT_TRUE(AddApp(focusgate, L"Chess.exe"));
    ASSERT_TRUE(BringToFront(game.window));
    ASSERT_TRUE(changer.WaitForPayloadCount(2));

    int completed = 0;
    int gapsSeen = 0;
    for (int i = 0; i < SWITCHES; ++i) {
        const HWND target = i % 2 ? game.window : chess.window;
        SetForegroundWindow(target);
        completed += PumpUntil([&] {
            const HWND now = GetForegroundWindow();
            gapsSeen += now == nullptr;
            return now == target;
        }, 2000);
        // Let the watcher take at least one look at every window.
        PumpFor(15);
    }
    PumpFor(QUIET_PERIOD_MS);
    std::printf("%d of %d switches completed; this thread saw no foreground window %d times\n", completed, SWITCHES,
                gapsSeen);
    EXPECT_GE(completed, SWITCHES * 9 / 10);
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1");
}

} // namespace
