// In-process peers for tests: a window with the voice changer's class and title that
// records every command, and a notify window that records the picture messages.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Timing.h"

// One WM_COPYDATA as it arrived.
struct ReceivedCommand {
    ULONG_PTR tag;
    DWORD size;
    std::string bytes;         // exactly cbData bytes
    ULONGLONG arrivedTick = 0; // GetTickCount64 when it arrived
};

// Owned by the test thread, so SendMessageW from that thread calls it directly and a
// worker's send is answered while the test pumps.
class ChangerWindow {
public:
    ChangerWindow();
    ~ChangerWindow();
    ChangerWindow(const ChangerWindow&) = delete;
    ChangerWindow& operator=(const ChangerWindow&) = delete;

    HWND Get() const { return window; }
    // The payloads joined in arrival order, for compact comparisons: "2|12|0".
    std::string ReceivedText() const;
    std::vector<ReceivedCommand> received;

private:
    HWND window = nullptr;
};

// Records UM_SHOW_ON as '+' and UM_SHOW_OFF as '-', and when each UM_CHECK_CHANGER came.
class NotifyWindow {
public:
    NotifyWindow();
    ~NotifyWindow();
    NotifyWindow(const NotifyWindow&) = delete;
    NotifyWindow& operator=(const NotifyWindow&) = delete;

    HWND Get() const { return window; }
    std::string shown;
    std::vector<double> checks; // milliseconds after the window was made

    // Used by the window procedure.
    double AgeMs() const { return age.ElapsedMs(); }

private:
    Stopwatch age;
    HWND window = nullptr;
};
