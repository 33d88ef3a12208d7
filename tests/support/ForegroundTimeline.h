// What was in front while a test switched quickly, looked at every millisecond on a
// thread of its own: the longest stretch with no application in front, and what was in
// front when a stray command came, so a failure says why. Also how long an empty
// foreground must last before the watcher may count it, which those stretches are
// judged against.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "activation/FocusWatcher.h"
#include "core/Owners.h"

// The watcher's hold, as the tests expect it: an empty foreground counts on the 25th
// pass in a row that sees it. Written here, not taken from the program, so a shorter
// hold fails the tests.
constexpr int HOLD_PASSES = 25;

// The shortest empty stretch the watcher can count while the system keeps its timer's
// schedule. Its count ends on the 25th pass, 24 pauses after the first, which may come
// right after the stretch began. A pause is a wait on a periodic synchronization timer
// (Sleep lasts at least its interval under Wine), and such a timer keeps its schedule:
// each firing is due one period after the one before, whenever the waiter came, and
// firings missed meanwhile are not kept, as the signal is one flag. A watcher that fell
// behind finds the timer already signalled and passes again at once, and the next firing
// can be due just after that: so the first pause can take nothing and the second next to
// nothing, and each of the other 22 ends no sooner than one period after the firing
// before. The count can end 22 intervals after the stretch began, never sooner. Seen
// under Wine: after a pass 49 ms late, pauses of 0.1 and 0.0 ms, then 10 ms each, the
// 25th pass 220.4 ms after the first.
// Wine's server, though, fires the firings that fell due while it ran late one a round
// of its loop, not merged, so a waiter can then take one more in a row, or several: the
// count can end sooner by as long as the server was late just before it (seen beside
// another suite: counts of 212 and 218 ms). A late server delays every look at the
// foreground as well, so the timeline's longest pause between looks is counted against
// the hold too (EmptyAsCountableMs).
constexpr ULONGLONG SHORTEST_HOLD_MS = static_cast<ULONGLONG>(HOLD_PASSES - 3) * WATCH_INTERVAL_MS;

class ForegroundTimeline {
public:
    // Starts looking at once.
    ForegroundTimeline();
    ~ForegroundTimeline();
    ForegroundTimeline(const ForegroundTimeline&) = delete;
    ForegroundTimeline& operator=(const ForegroundTimeline&) = delete;

    // The longest time, so far, in which no window or the system's desktop window may have
    // been in front (the watcher holds both alike): from the last look that still saw an
    // application before it to the first that saw one after it, so a look that came late
    // makes it longer, never shorter. A pause of this thread is counted too, as it may
    // have hidden a whole stretch.
    ULONGLONG LongestEmptyMs() const;
    // The longest pause between two looks: this thread or the system not run.
    ULONGLONG LongestUnseenMs() const;
    // What is judged against SHORTEST_HOLD_MS: the longest empty stretch, and the longest
    // pause between looks, by which a stalled server can have let the count crowd.
    ULONGLONG EmptyAsCountableMs() const { return LongestEmptyMs() + LongestUnseenMs(); }
    // What was in front at that GetTickCount64 time, and since when, in words:
    // "\"Chess\" (class FocusgateTestApp, process 1234) since 3 ms before".
    std::string InFrontAt(ULONGLONG tick) const;
    // The same for a time of the stand-in's log (LocalMillisecondsOfDay).
    std::string InFrontAtLocalTime(unsigned long localMs) const;

private:
    struct Change {
        ULONGLONG tick;      // just after the first look that saw it
        ULONGLONG notBefore; // just before the look before, which still saw the one before
        HWND window;
        std::string described; // taken when seen: the window may be gone by the report
    };
    static DWORD WINAPI Run(LPVOID parameter);
    void Look();

    const HWND desktop = GetDesktopWindow();
    const ULONGLONG startTick;
    const unsigned long startLocalMs;
    mutable std::mutex lock;
    std::vector<Change> changes;
    ULONGLONG lastLookStart = 0;
    ULONGLONG longestBetweenLooks = 0; // from the start of one look to the end of the next
    std::atomic<bool> stopping{false};
    UniqueHandle thread;
};
