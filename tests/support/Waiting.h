// Waiting without fixed sleeps: pumping this thread's messages until a condition holds
// or a deadline passes, checking that nothing happens for a quiet period after an
// event, and bringing a window to the front until it stays there.
#pragma once

#include <windows.h>

#include <functional>

// How long a test waits for something that normally takes milliseconds.
constexpr DWORD DEFAULT_DEADLINE_MS = 10000;

// Pumps this thread's messages and re-checks the condition until it holds or the
// deadline passes. True when it held.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = DEFAULT_DEADLINE_MS);

// Pumps this thread's messages for the given time, for a pause whose outcome is checked
// some other way (a repaint, a close at a chosen moment).
void PumpFor(DWORD milliseconds);

// How long to pump after an event to see that nothing else follows: the watcher polls
// every 10 ms, so this spans many passes.
constexpr DWORD QUIET_PERIOD_MS = 400;

// Pumps until the given time has passed since the event (a GetTickCount64 reading of
// when it happened); false as soon as the condition fails once. Time in which this
// thread did not run at all (a busy machine's stall) is added to the period, so a slow
// machine makes the check longer, never weaker.
bool HoldsSince(ULONGLONG event, DWORD milliseconds, const std::function<bool()>& condition);
// The same from now.
bool HoldsFor(const std::function<bool()>& condition, DWORD milliseconds);

// Notes the longest time this thread went between two looks (calls of Look) while it
// polled: a round takes about a millisecond, so a far longer gap means the thread was
// not scheduled, and the programs it watches may not have been either.
class StallWatch {
public:
    void Look();
    ULONGLONG LongestGapMs() const { return longest; }

private:
    ULONGLONG last = 0;
    ULONGLONG longest = 0;
};

// A gap between two looks of a polling thread that says the machine stalled.
constexpr ULONGLONG STALL_MS = 50;

// The presence check runs about once a second: ten pauses of 100 ms and the check. The
// median of several periods must fall within these bounds, so one period stretched by a
// busy machine does not decide, while a check every 500 ms or every 2 s fails.
constexpr double CHECK_PERIOD_LOWEST_MS = 800;
constexpr double CHECK_PERIOD_HIGHEST_MS = 1250;

// Asks once to move the foreground to the window, in the ways Windows grants a test
// driver that is not in front itself; true when the system took the request.
bool RequestForeground(HWND window);

// Brings a window to the front and waits until it has stayed there for 100 ms. When
// inFrontAt is given, it receives the GetTickCount64 time from which the window stayed.
bool BringToFront(HWND window, DWORD timeoutMs = DEFAULT_DEADLINE_MS, ULONGLONG* inFrontAt = nullptr);
