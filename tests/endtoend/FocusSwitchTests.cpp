// Rapid switches between monitored applications, with Focusgate.exe as its own process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ForegroundTimeline.h"
#include "Premise.h"
#include "Stage.h"
#include "TestSupport.h"

namespace {

// Every command after the first two, with what was in front when it came.
std::string StrayCommands(const Stage& stage, const ForegroundTimeline& timeline)
{
    std::string said;
    const auto& commands = stage.changer.ReceivedCommands();
    for (std::size_t i = 2; i < commands.size(); ++i)
        said += "\n  " + commands[i].text + " with " + timeline.InFrontAtLocalTime(commands[i].arrivedMs);
    return said;
}

// Between two windows of different threads the system reports no foreground window
// for a millisecond or two; a 10 ms watcher lands in that gap in about one switch in
// thirty. A gap that short must not switch the changer off and on again. Quick switches
// also let Wine hand the foreground to its desktop window now and then, which must pass
// as a gap does.
void SwitchQuicklyBetweenMonitoredApps(bool* held)
{
    // At least this many switches, and more until this many passed through a gap that
    // this thread saw, so every run meets enough gaps for the watcher to land in some.
    // This thread sees far fewer gaps on two busy cores (seen: 58 in 600 switches,
    // against 116 in 150 on an idle machine), so it may take that many more switches.
    constexpr int SWITCHES = 150;
    constexpr int GAPPED_SWITCHES_WANTED = 100;
    constexpr int MOST_SWITCHES = 2000;
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Chess.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    ASSERT_TRUE(stage.Monitor(L"Chess.exe"));
    const HWND game = stage.Window(L"Game.exe");
    const HWND chess = stage.Window(L"Chess.exe");
    ASSERT_TRUE(BringToFront(game));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2));

    const ForegroundTimeline timeline;
    int switches = 0;
    int completed = 0;
    int gapped = 0;
    ULONGLONG lastSwitch = 0;
    for (; switches < MOST_SWITCHES && (switches < SWITCHES || gapped < GAPPED_SWITCHES_WANTED); ++switches) {
        const HWND target = switches % 2 ? game : chess;
        bool gapSeen = false;
        lastSwitch = GetTickCount64();
        RequestForeground(target);
        completed += PumpUntil(
            [&] {
                const HWND now = GetForegroundWindow();
                gapSeen = gapSeen || now == nullptr || now == GetDesktopWindow();
                return now == target;
            },
            2000);
        gapped += gapSeen;
        // Let the watcher take at least one look at every window.
        PumpFor(15);
    }
    const bool quiet = HoldsSince(lastSwitch, QUIET_PERIOD_MS, [&] { return stage.Received() == "2|0 2|1"; });
    const ULONGLONG longestEmptyMs = timeline.LongestEmptyMs();
    std::printf("%d switches, %d completed, %d passed through a gap this thread saw; the longest without an "
                "application in front %llu ms\n",
                switches, completed, gapped, longestEmptyMs);
    ASSERT_GE(gapped, GAPPED_SWITCHES_WANTED) << "too few switches met a gap to test anything";
    EXPECT_GE(completed, switches * 9 / 10);
    // A gap long enough for the watcher to count the hold (a switch the system left
    // unfinished on a busy machine) may rightly switch off: the case is played again.
    *held = timeline.EmptyAsCountableMs() < SHORTEST_HOLD_MS;
    if (*held) {
        EXPECT_TRUE(quiet) << "received " << stage.Received() << "; the longest without an application in front "
                           << longestEmptyMs << " ms; stray commands:" << StrayCommands(stage, timeline);
    } else {
        std::printf("no application may have been in front for %llu ms, and no look for %llu ms: long enough for "
                    "the hold to end: played again\n",
                    longestEmptyMs, timeline.LongestUnseenMs());
    }
}

TEST(FocusSwitches, PassingGapsWithoutAForegroundWindowDoNotSwitchOff)
{
    PlayUntilThePremiseHolds("every stretch without an application in front ended before the hold did",
                             SwitchQuicklyBetweenMonitoredApps);
}

} // namespace
