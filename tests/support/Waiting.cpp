// Pumping with deadlines; see Waiting.h.
#include "Waiting.h"

#include "ChildProcess.h"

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

// Asks once with this thread's input attached to the foreground window's thread, which
// then shares this thread's right to move the foreground.
bool SetForegroundAttached(HWND window)
{
    const HWND foreground = GetForegroundWindow();
    const DWORD foregroundThread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const DWORD self = GetCurrentThreadId();
    const bool attached =
        foregroundThread && foregroundThread != self && AttachThreadInput(self, foregroundThread, TRUE);
    const bool moved = SetForegroundWindow(window);
    if (attached)
        AttachThreadInput(self, foregroundThread, FALSE);
    return moved;
}

} // namespace

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        PumpWaitingMessages();
        EndIfAStartedProgramCrashed();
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

void StallWatch::Look()
{
    const ULONGLONG now = GetTickCount64();
    if (last && now - last > longest)
        longest = now - last;
    last = now;
}

bool HoldsSince(ULONGLONG event, DWORD milliseconds, const std::function<bool()>& condition)
{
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

bool RequestForeground(HWND window)
{
    // Wine grants every request; Windows only to the process that may move the
    // foreground, and a test runner's console starts in front. Simulated input makes
    // this process the one that received the last input event, which may; the input
    // attach is the documented fallback. An empty mouse input moves and presses nothing.
    if (SetForegroundWindow(window))
        return true;
    INPUT input{};
    input.type = INPUT_MOUSE;
    SendInput(1, &input, sizeof input);
    if (SetForegroundWindow(window))
        return true;
    return SetForegroundAttached(window);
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
                RequestForeground(window);
                asked = now;
            }
            return false;
        },
        timeoutMs);
    if (stayed && inFrontAt)
        *inFrontAt = inFrontSince;
    return stayed;
}
