// The presence check and the thread that times it.
#include "activation/PresenceCheck.h"

#include "activation/ChangerControl.h"
#include "core/SharedState.h"
#include "resources/resource.h"

namespace {

constexpr DWORD POLL_STEP_MS = 100;
constexpr int POLL_STEPS_PER_CHECK = 10; // ten steps of 100 ms: a check about every second

void BlinkWarning(HWND label)
{
    ShowWindow(label, sharedState.blinkShow ? SW_SHOW : SW_HIDE);
    sharedState.blinkShow = !sharedState.blinkShow;
}

// A refusal belongs to the window that refused: once it is gone or replaced, the label
// gets its usual text back, and the next command to a new window shows whether it refuses too.
void ForgetRefusal(HWND label)
{
    if (sharedState.commandsRefused.exchange(false))
        SetWindowTextW(label, L"" CHANGER_ABSENT_TEXT);
}

} // namespace

void ShowCommandRefusal(HWND dialog)
{
    HWND label = GetDlgItem(dialog, WARNING_LABEL_ID);
    const bool refused = sharedState.commandsRefused;
    SetWindowTextW(label, refused ? L"" COMMANDS_REFUSED_TEXT : L"" CHANGER_ABSENT_TEXT);
    // It does not blink: it is an instruction to read, and the blinking stays the sign
    // of a voice changer that is not running. A delivered command means one runs, so the
    // label goes; while none is found, the blinking keeps it.
    if (refused)
        ShowWindow(label, SW_SHOW);
    else if (sharedState.changerFound)
        ShowWindow(label, SW_HIDE);
}

void CheckChangerPresence(HWND dialog)
{
    HWND label = GetDlgItem(dialog, WARNING_LABEL_ID);
    HWND changer = FindChanger();
    if (!changer) {
        sharedState.changerFound = false;
        ForgetRefusal(label);
        BlinkWarning(label);
        return;
    }
    // A window other than the one found last is a new instance that came up between two
    // checks (a crash and restart, an update): it was absent meanwhile, unseen. Window
    // handles carry a reuse count, so a new window does not come back with the old value.
    if (sharedState.changerFound && changer == sharedState.changerSeen)
        return;
    sharedState.changerSeen = changer;
    ForgetRefusal(label);
    // A voice changer that appears is taken to be on. changerActive is stored before
    // the sentinel, so the recheck it forces sees the new belief.
    sharedState.changerActive = true;
    sharedState.lastForeground = RECHECK_SENTINEL;
    sharedState.changerFound = true;
    ShowWindow(label, SW_HIDE);
}

DWORD WINAPI StatusPollerThread(LPVOID)
{
    HWND dialog = sharedState.notifyWindow;
    sharedState.changerFound = false;
    for (;;) {
        SendMessageW(dialog, UM_CHECK_CHANGER, 0, 0);
        for (int step = 0; step < POLL_STEPS_PER_CHECK; ++step) {
            Sleep(POLL_STEP_MS);
            dialog = sharedState.notifyWindow;
            if (!dialog)
                return 0;
        }
    }
}

HANDLE StartStatusPoller()
{
    return CreateThread(nullptr, 0, StatusPollerThread, nullptr, 0, nullptr);
}
