// Pumping with deadlines; see Waiting.h.
#include "Waiting.h"

namespace {

void PumpWaitingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Wakes early for sent messages, so a worker's SendMessageW is answered at once.
void WaitForMessagesOrAMillisecond()
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
}

} // namespace

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        PumpWaitingMessages();
        if (condition())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        WaitForMessagesOrAMillisecond();
    }
}

void PumpFor(DWORD milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

bool HoldsSince(ULONGLONG event, DWORD milliseconds, const std::function<bool()>& condition)
{
    // A round of this loop takes about a millisecond; one far longer means the thread
    // was not scheduled, and the programs watched may not have been either.
    constexpr ULONGLONG STALL_MS = 50;
    ULONGLONG end = event + milliseconds;
    ULONGLONG last = GetTickCount64();
    for (;;) {
        PumpWaitingMessages();
        if (!condition())
            return false;
        const ULONGLONG now = GetTickCount64();
        if (now - last > STALL_MS)
            end += now - last;
        last = now;
        if (now >= end)
            return true;
        WaitForMessagesOrAMillisecond();
    }
}

bool HoldsFor(const std::function<bool()>& condition, DWORD milliseconds)
{
    return HoldsSince(GetTickCount64(), milliseconds, condition);
}

bool BringToFront(HWND window, DWORD timeoutMs, ULONGLONG* inFrontAt)
{
    // Right after a program starts, Wine can hand the foreground back to it although
    // SetForegroundWindow succeeded: ask again until the window has stayed in front.
    constexpr ULONGLONG ASK_AGAIN_MS = 100;
    constexpr ULONGLONG STEADY_MS = 100;
    ULONGLONG asked = 0;
    ULONGLONG inFrontSince = 0;
    const bool stayed = PumpUntil(
        [&] {
            const ULONGLONG now = GetTickCount64();
            if (GetForegroundWindow() == window) {
                if (!inFrontSince)
                    inFrontSince = now;
                return now - inFrontSince >= STEADY_MS;
            }
            inFrontSince = 0;
            if (now - asked >= ASK_AGAIN_MS) {
                SetForegroundWindow(window);
                asked = now;
            }
            return false;
        },
        timeoutMs);
    if (stayed && inFrontAt)
        *inFrontAt = inFrontSince;
    return stayed;
}
