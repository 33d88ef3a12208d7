// What was in front while a test switched quickly, looked at every millisecond on a
// thread of its own: the longest stretch with no application in front, and what was in
// front when a stray command came, so a failure says why.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/Owners.h"

class ForegroundTimeline {
public:
    // Starts looking at once.
    ForegroundTimeline();
    ~ForegroundTimeline();
    ForegroundTimeline(const ForegroundTimeline&) = delete;
    ForegroundTimeline& operator=(const ForegroundTimeline&) = delete;

    // The longest time, so far, in which no window or the system's desktop window was in
    // front: the watcher holds both alike.
    ULONGLONG LongestEmptyMs() const;
    // What was in front at that GetTickCount64 time, and since when, in words:
    // "\"Chess\" (class FocusgateTestApp, process 1234) since 3 ms before".
    std::string InFrontAt(ULONGLONG tick) const;
    // The same for a time of the stand-in's log (LocalMillisecondsOfDay).
    std::string InFrontAtLocalTime(unsigned long localMs) const;

private:
    struct Change {
        ULONGLONG tick;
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
    std::atomic<bool> stopping{false};
    UniqueHandle thread;
};
