// The watcher's pause between passes: a high-resolution waitable timer where the system
// grants one, Sleep where it does not or the timer cannot be set, and a stop that the
// thread honours after its current pause.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "ForegroundTimeline.h"
#include "TestSupport.h"
#include "activation/FocusWatcher.h"
#include "core/Owners.h"
#include "core/SharedState.h"

namespace {

// The median of many pauses, so one pause stretched by a busy machine does not decide.
double MedianPauseMs(HANDLE timer)
{
    std::vector<double> pauses;
    for (int i = 0; i < 21; ++i) {
        const Stopwatch pause;
        WaitForNextPass(timer);
        pauses.push_back(pause.ElapsedMs());
    }
    return Median(pauses);
}

// What CreateWaitableTimerExW does on a system that does not know the flag.
HANDLE WINAPI RefuseTimer(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// A handle that is no timer: SetWaitableTimer refuses it.
HANDLE WINAPI GiveAnEvent(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD)
{
    return CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

TEST(PassWait, WineGrantsTheHighResolutionTimer)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "Windows grants it from version 1803 on";
    EXPECT_TRUE(CreatePassTimer());
}

TEST(PassWait, TimerThatCannotBeMadeOrSetLeavesNone)
{
    const struct {
        const char* what;
        WaitableTimerCreator create;
    } cases[] = {{"the flag refused", RefuseTimer}, {"a handle that cannot be set", GiveAnEvent}};
    for (const auto& c : cases)
        EXPECT_FALSE(CreatePassTimer(c.create)) << c.what;
}

// Both ways of pausing last one interval: not shorter (the watcher would spin), and far
// from a second (a unit slip in the due time or the period). Sleep's upper bound is
// generous on purpose; the benchmark reports the real figures. On Windows a timer made
// without the high-resolution flag lasts a whole 15.6 ms tick, so there the timer must
// stay under a tick; under Wine both kinds last 10 ms and the loose bound is all there is.
TEST(PassWait, BothWaysPauseOneInterval)
{
    constexpr double UNDER_ONE_TICK_MS = 12.5;
    const UniqueHandle timer = CreatePassTimer();
    const bool windows = !RunningUnderWine();
    if (windows) {
        ASSERT_TRUE(timer) << "Windows grants the high-resolution timer from version 1803 on";
    }
    const struct {
        const char* way;
        HANDLE handle;
        double bound;
    } cases[] = {
        {"the high-resolution timer (Sleep where refused)", timer.Get(),
         windows ? UNDER_ONE_TICK_MS : 3.0 * WATCH_INTERVAL_MS},
        {"no timer: Sleep", nullptr, 3.0 * WATCH_INTERVAL_MS},
    };
    for (const auto& c : cases) {
        const double median = MedianPauseMs(c.handle);
        EXPECT_GE(median, WATCH_INTERVAL_MS - 0.5) << c.way;
        EXPECT_LT(median, c.bound) << c.way;
    }
}

// The tests judge a stray command against SHORTEST_HOLD_MS, the least time in which the
// watcher can count HOLD_PASSES passes while the system keeps its timer's schedule. A
// pass that came late (a slow send) finds the timer already signalled, and the next
// firing may be due at once; firings missed meanwhile are not kept. So the count may
// crowd at its start, never end sooner: with passes late by less than an interval and by
// several, and with both ways of pausing (Sleep only under Wine: on Windows it ends on a
// timer tick). A firing that Wine's server made late lets the count end sooner by as
// much (seen beside another suite: counts of 212 and 218 ms), and the tests allow for it
// by the timeline's longest pause between looks, which a late server delays as well:
// the count is judged the same way here.
TEST(PassWait, NoCountOfTheHoldEndsBeforeItsShortestTime)
{
    const UniqueHandle timer = CreatePassTimer();
    const struct {
        const char* way;
        HANDLE handle;
    } ways[] = {{"the timer", timer.Get()}, {"Sleep", nullptr}};
    const DWORD lateMs[] = {0, 3, 7, 35, 42, 49};
    for (const auto& w : ways) {
        if (!w.handle && !RunningUnderWine())
            continue;
        for (const DWORD late : lateMs) {
            const ForegroundTimeline looks;
            WaitForNextPass(w.handle);
            Sleep(late);
            const Stopwatch count; // from the first pass of the count
            for (int pass = 2; pass <= HOLD_PASSES; ++pass)
                WaitForNextPass(w.handle);
            const double countMs = count.ElapsedMs();
            const auto unseenMs = static_cast<double>(looks.LongestUnseenMs());
            // Half a millisecond for the readings of the counter around the passes.
            EXPECT_GE(countMs + unseenMs + 0.5, static_cast<double>(SHORTEST_HOLD_MS))
                << w.way << ", the first pass " << late << " ms late: a count of " << countMs
                << " ms, the longest pause between looks " << unseenMs << " ms";
        }
    }
}

// The running thread pauses one interval too: a recheck is taken within about one
// pause, seen from outside as the sentinel being replaced.
TEST(PassWait, WatcherTakesARecheckWithinAboutOnePause)
{
    sharedState.changerActive = false;
    sharedState.notifyWindow = nullptr;
    sharedState.lastForeground = 0;
    UniqueHandle watcher(StartFocusWatcher());
    ASSERT_TRUE(watcher);
    std::vector<double> delays;
    for (int i = 0; i < 21; ++i) {
        const Stopwatch delay;
        sharedState.lastForeground = RECHECK_SENTINEL;
        ASSERT_TRUE(PumpUntil([] { return sharedState.lastForeground != RECHECK_SENTINEL; }));
        delays.push_back(delay.ElapsedMs());
    }
    sharedState.watcherRunning = false;
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(watcher.Get(), 0) == WAIT_OBJECT_0; }));
    EXPECT_LT(Median(delays), 3.0 * WATCH_INTERVAL_MS);
}

// Shutdown waits a second for the workers before it ends the process the hard way; the
// watcher, told to stop, ends after its current pause, far within that.
TEST(PassWait, StoppedWatcherEndsAfterItsPause)
{
    sharedState.notifyWindow = nullptr;
    UniqueHandle watcher(StartFocusWatcher());
    ASSERT_TRUE(watcher);
    PumpFor(5 * WATCH_INTERVAL_MS); // some passes
    sharedState.watcherRunning = false;
    EXPECT_EQ(WaitForSingleObject(watcher.Get(), 1000), WAIT_OBJECT_0);
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeThread(watcher.Get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
}

} // namespace
