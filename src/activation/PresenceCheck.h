// Checks about once a second that the voice changer runs, and blinks the warning while it does not.
#pragma once

#include <windows.h>

// The warning label is the first control whose identifier is -1.
constexpr int WARNING_LABEL_ID = -1;

// Runs on the main thread for UM_CHECK_CHANGER.
void CheckChangerPresence(HWND dialog);

// Runs on the main thread for UM_SHOW_REFUSAL: while commands are refused the
// warning label says why, steadily; once one is delivered it is hidden again.
void ShowCommandRefusal(HWND dialog);

// Thread routine: a check at once, then one a second until notifyWindow is cleared.
DWORD WINAPI StatusPollerThread(LPVOID);

// Starts the poller; the caller owns the handle (null on failure).
HANDLE StartStatusPoller();
