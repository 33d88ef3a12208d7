// Rapid switches between monitored applications, with Focusgate.exe as its own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "Premise.h"
#include "Stage.h"
#include "TestSupport.h"
#include "activation/FocusWatcher.h"
#include "core/AppList.h"
#include "core/ProcessPath.h"

namespace {

// How long a missing foreground window lasts before the watcher counts it.
constexpr ULONGLONG LASTING_NULL_MS = static_cast<ULONGLONG>(NULL_FOREGROUND_PASSES) * WATCH_INTERVAL_MS;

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
    // Only Wine hands the foreground to the desktop; on Windows its owner is not listed.
    if (RunningUnderWine()) {
        const std::wstring desktopProgram = DesktopProgramName();
        ASSERT_FALSE(desktopProgram.empty());
        ASSERT_TRUE(stage.Monitor(desktopProgram));
    }
    ASSERT_TRUE(BringToFront(game));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2));

    int switches = 0;
    int completed = 0;
    int gapped = 0;
    ULONGLONG longestNullMs = 0;
    ULONGLONG lastSwitch = 0;
    for (; switches < MOST_SWITCHES && (switches < SWITCHES || gapped < GAPPED_SWITCHES_WANTED); ++switches) {
        const HWND target = switches % 2 ? game : chess;
        bool gapSeen = false;
        ULONGLONG nullSince = 0;
        lastSwitch = GetTickCount64();
        RequestForeground(target);
        completed += PumpUntil(
            [&] {
                const HWND now = GetForegroundWindow();
                const ULONGLONG at = GetTickCount64();
                gapSeen = gapSeen || now == nullptr;
                if (now != nullptr)
                    nullSince = 0;
                else if (nullSince == 0)
                    nullSince = at;
                else
                    longestNullMs = std::max(longestNullMs, at - nullSince);
                return now == target;
            },
            2000);
        gapped += gapSeen;
        // Let the watcher take at least one look at every window.
        PumpFor(15);
    }
    const bool quiet = HoldsSince(lastSwitch, QUIET_PERIOD_MS, [&] { return stage.Received() == "2|0 2|1"; });
    std::printf("%d switches, %d completed, %d passed through a gap this thread saw, the longest %llu ms\n", switches,
                completed, gapped, longestNullMs);
    ASSERT_GE(gapped, GAPPED_SWITCHES_WANTED) << "too few switches met a gap to test anything";
    EXPECT_GE(completed, switches * 9 / 10);
    // A gap that lasted as long as the hold (a switch the system left unfinished on a
    // busy machine) is a lasting one, which rightly switches off: the case is played again.
    *held = longestNullMs < LASTING_NULL_MS;
    if (*held) {
        EXPECT_TRUE(quiet) << "received " << stage.Received();
    }
}

TEST(FocusSwitches, PassingGapsWithoutAForegroundWindowDoNotSwitchOff)
{
    PlayUntilThePremiseHolds("no gap lasted as long as the hold", SwitchQuicklyBetweenMonitoredApps);
}

} // namespace
