// Helpers of the reliability tests; see ReliabilitySupport.h.
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// How often the probe asks: often enough to meet every stuck moment of a watcher.
constexpr DWORD PROBE_INTERVAL_MS = 20;

// An unset variable gives a length of 0 and so counts as no soak; only the first character is
// compared.
bool Soaking()
{
    wchar_t value[8] = {};
    return GetEnvironmentVariableW(L"FOCUSGATE_SOAK", value, 8) > 0 && value[0] == L'1';
}

} // namespace

int Scaled(int inTest, int inSoak)
{
    // Read once and kept, so every count in a run comes from the same answer.
    static const bool soaking = Soaking();
    return soaking ? inSoak : inTest;
}

void ReportProgress(const char* soak, int done, int total)
{
    // The test for fewer than 10 must come before the modulo, since total / 10 would then be 0. A
    // total of 1000 prints at 100, 200 and so on; a total of 25 prints at each second round and
    // ends with 24.
    if (!Soaking() || total < 10 || done % (total / 10) != 0)
        return;
    std::printf("%s: %d of %d done\n", soak, done, total);
    std::fflush(stdout);
}

// The thread starts inside the initializer list, so it must stay the last member: Run reads the
// flag and counters declared before it.
AnswerProbe::AnswerProbe(HWND probed) : window(probed), thread([this] { Run(); }) {}

AnswerProbe::~AnswerProbe()
{
    Stop();
}

// Can be called again, as the destructor does after an explicit call: a joined thread is no longer
// joinable. The wait can last one send's time-out plus one probe interval.
void AnswerProbe::Stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
}

void AnswerProbe::Run()
{
    while (running) {
        const Stopwatch watch;
        DWORD_PTR result = 0;
        // Returns 0 on a time-out and also on a failure such as a destroyed window, so both count
        // as missed.
        const LRESULT answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, ANSWER_BOUND_MS, &result);
        const auto us = static_cast<long long>(watch.ElapsedMs() * 1000.0);
        ++asked;
        if (!answered)
            ++missed;
        // A plain compare and store is enough because only this thread writes the value.
        if (us > slowestUs)
            slowestUs = us;
        Sleep(PROBE_INTERVAL_MS);
    }
}

std::string AnswerProbe::Summary() const
{
    char text[96];
    std::snprintf(text, sizeof text, "%d asked, %d missed, slowest %.1f ms", Asked(), Missed(), SlowestMs());
    return text;
}

LeakWatch::LeakWatch(DWORD watched) : processId(watched)
{
    // A failed reading is only remembered here, since a fatal assertion cannot be used in a
    // constructor; ExpectNoGrowth reports it.
    if (const auto counters = ReadProcessCounters(processId)) {
        before = *counters;
        started = true;
    }
}

void LeakWatch::ExpectNoGrowth(const char* soak) const
{
    ASSERT_TRUE(started) << "no counters for process " << processId;
    const auto after = ReadProcessCounters(processId);
    ASSERT_TRUE(after.has_value()) << "no counters for process " << processId << " after " << soak;
    // Made signed before subtracting, so a drop from 210 to 205 handles gives -5 and passes
    // instead of wrapping to a huge growth.
    const long handleGrowth = static_cast<long>(after->handles) - static_cast<long>(before.handles);
    const long long commitGrowth =
        static_cast<long long>(after->privateCommitBytes) - static_cast<long long>(before.privateCommitBytes);
    std::printf("%s: handles %lu -> %lu (%+ld), private commit %zu KB -> %zu KB (%+lld KB), working set %zu KB -> "
                "%zu KB\n",
                soak, before.handles, after->handles, handleGrowth, before.privateCommitBytes / 1024,
                after->privateCommitBytes / 1024, commitGrowth / 1024, before.workingSetBytes / 1024,
                after->workingSetBytes / 1024);
    EXPECT_LE(handleGrowth, LEAK_HANDLE_ALLOWANCE) << soak;
    EXPECT_LE(commitGrowth, LEAK_COMMIT_ALLOWANCE) << soak;
}

void StormFocus(const std::vector<HWND>& windows, int switches, unsigned seed)
{
    unsigned state = seed;
    // One past the last index, so the first pick is never shifted. The list must not be empty, as
    // its size is the divisor below.
    std::size_t previous = windows.size();
    for (int i = 0; i < switches; ++i) {
        // A linear congruential step: the same order every run, never the same window twice.
        state = state * 1103515245u + 12345u;
        // Uses the upper bits because the low bits of such a generator repeat after a few steps.
        // Seed 7 gives 52332 here, which is index 0 of three windows.
        std::size_t next = (state >> 16) % windows.size();
        if (next == previous)
            next = (next + 1) % windows.size();
        previous = next;
        RequestForeground(windows[next]);
        DWORD_PTR result = 0;
        // The result is ignored: a window that does not answer delays the storm by the time-out
        // but does not end it.
        SendMessageTimeoutW(windows[next], WM_NULL, 0, 0, SMTO_NORMAL, ANSWER_BOUND_MS, &result);
        MSG message;
        // Empties the calling thread's own queue between switches, so any windows it owns keep
        // being served during a long storm.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

bool SettleInFront(HWND window)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (BringToFront(window) && HoldsFor([&] { return GetForegroundWindow() == window; }, QUIET_PERIOD_MS))
            return true;
    }
    return false;
}

bool CloseTimed(FocusgateProcess& focusgate, DWORD* exitCode, double* closeMs, ULONGLONG* stalledMs)
{
    const HWND dialog = focusgate.Dialog();
    // Posted, not sent, so a busy dialog cannot hold this thread before the timed wait begins.
    return EndTimed(
        focusgate, [dialog] { PostMessageW(dialog, WM_CLOSE, 0, 0); }, exitCode, closeMs, stalledMs);
}

bool EndTimed(FocusgateProcess& focusgate, const std::function<void()>& ask, DWORD* exitCode, double* endMs,
              ULONGLONG* stalledMs)
{
    // Started before the request, so time spent inside `ask` counts towards the end time but is
    // not taken for a stall.
    const Stopwatch watch;
    const HANDLE process = focusgate.Process().Handle();
    ask();
    ULONGLONG stalled = 0;
    ULONGLONG last = GetTickCount64();
    bool ended = false;
    for (;;) {
        // The 1 ms wait also paces the loop, so a much longer gap between two rounds means this
        // thread was not run.
        if (WaitForSingleObject(process, 1) == WAIT_OBJECT_0) {
            ended = GetExitCodeProcess(process, exitCode) != FALSE;
            break;
        }
        const ULONGLONG now = GetTickCount64();
        // The whole gap is added, not just the part above STALL_MS: a counted stall of 300 ms
        // moves the bound from 2000 to 2300 ms.
        if (now - last > STALL_MS)
            stalled += now - last;
        last = now;
        if (watch.ElapsedMs() >= static_cast<double>(CLOSE_BOUND_MS + stalled))
            break;
    }
    *endMs = watch.ElapsedMs();
    if (stalledMs)
        *stalledMs = stalled;
    return ended;
}

void ExpectCleanClose(FocusgateProcess& focusgate)
{
    // Starts as a failure, so a code that was never written cannot pass for 0.
    DWORD exitCode = 1;
    double closeMs = 0;
    ULONGLONG stalledMs = 0;
    ASSERT_TRUE(CloseTimed(focusgate, &exitCode, &closeMs, &stalledMs))
        << "not ended within " << CLOSE_BOUND_MS << " ms and " << stalledMs << " ms of stalls";
    EXPECT_EQ(exitCode, 0u);
}
