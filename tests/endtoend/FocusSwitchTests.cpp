// Rapid switches between monitored applications, with Focusgate.exe as its own process.
#include <gtest/gtest.h>

#include <cstdio>

#include "EndToEndSupport.h"
#include "core/AppList.h"
#include "core/ProcessPath.h"

namespace {

// The program whose window is the desktop: Wine's explorer.exe.
std::wstring DesktopProgramName()
{
    DWORD processId = 0;
    GetWindowThreadProcessId(GetDesktopWindow(), &processId);
    return ExtractBaseName(ReadMainModulePath(processId));
}

// Between two windows of different threads the system reports no foreground window
// for a millisecond or two; a 10 ms watcher lands in that gap in about one switch in
// thirty. A gap that short must not switch the changer off and on again. Quick switches
// also let Wine hand the foreground to its desktop window now and then, a real change
// of window: the desktop's program is monitored too, so that does not count, while a
// missing foreground still matches nothing.
TEST(FocusSwitches, PassingGapsWithoutAForegroundWindowDoNotSwitchOff)
{
    // At least this many switches, and more until this many passed through a gap that
    // this thread saw, so every run meets enough gaps for the watcher to land in some.
    constexpr int SWITCHES = 150;
    constexpr int GAPPED_SWITCHES_WANTED = 100;
    constexpr int MOST_SWITCHES = 600;
    RunningApp game;
    RunningApp chess;
    ASSERT_TRUE(game.Start(CopyTestApp(L"switch-game", L"Game.exe"), L"Game"));
    ASSERT_TRUE(chess.Start(CopyTestApp(L"switch-chess", L"Chess.exe"), L"Chess"));
    StandInChanger changer;
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));
    ASSERT_TRUE(AddApp(focusgate, L"Game.exe"));
    ASSERT_TRUE(AddApp(focusgate, L"Chess.exe"));
    // Only Wine hands the foreground to the desktop; on Windows its owner is not listed.
    if (RunningUnderWine()) {
        const std::wstring desktopProgram = DesktopProgramName();
        ASSERT_FALSE(desktopProgram.empty());
        ASSERT_TRUE(AddApp(focusgate, desktopProgram));
    }
    ASSERT_TRUE(BringToFront(game.window));
    ASSERT_TRUE(changer.WaitForPayloadCount(2));

    int switches = 0;
    int completed = 0;
    int gapped = 0;
    for (; switches < MOST_SWITCHES && (switches < SWITCHES || gapped < GAPPED_SWITCHES_WANTED); ++switches) {
        const HWND target = switches % 2 ? game.window : chess.window;
        bool gapSeen = false;
        RequestForeground(target);
        completed += PumpUntil(
            [&] {
                const HWND now = GetForegroundWindow();
                gapSeen = gapSeen || now == nullptr;
                return now == target;
            },
            2000);
        gapped += gapSeen;
        // Let the watcher take at least one look at every window.
        PumpFor(15);
    }
    PumpFor(QUIET_PERIOD_MS);
    std::printf("%d switches, %d completed, %d passed through a gap this thread saw\n", switches, completed, gapped);
    ASSERT_GE(gapped, GAPPED_SWITCHES_WANTED) << "too few switches met a gap to test anything";
    EXPECT_GE(completed, switches * 9 / 10);
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1");
}

} // namespace
