// Shared by the reliability tests: counts that ./dev soak raises, a probe that keeps
// asking Focusgate's window to answer, leak figures, storms of foreground switches and
// timed closes.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ProcessCounters.h"
#include "Stage.h"
#include "TestSupport.h"

// The count for this run: inTest under ./dev test, inSoak under ./dev soak (FOCUSGATE_SOAK=1).
int Scaled(int inTest, int inSoak);

// Under ./dev soak, says how far a soak is, at each tenth of it: a soak takes minutes.
void ReportProgress(const char* soak, int done, int total);

// How long the window may take to answer a message, whatever a worker waits for.
constexpr DWORD ANSWER_BOUND_MS = 500;
// How long a close may take to end the process, also while a worker is stuck in a send.
constexpr DWORD CLOSE_BOUND_MS = 2000;

// Asks the window to answer WM_NULL again and again from a thread of its own, each time
// with a time-out of ANSWER_BOUND_MS, and keeps the slowest answer and the misses.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND probed);
    ~AnswerProbe();
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    void Stop();
    int Asked() const { return asked; }
    int Missed() const { return missed; }
    double SlowestMs() const { return static_cast<double>(slowestUs) / 1000.0; }
    // "412 asked, 0 missed, slowest 3.1 ms"
    std::string Summary() const;

private:
    void Run();

    HWND window;
    std::atomic<bool> running{true};
    std::atomic<int> asked{0};
    std::atomic<int> missed{0};
    std::atomic<long long> slowestUs{0};
    std::thread thread;
};

// Focusgate's handles and private commit at the start of a soak, checked at its end:
// growth beyond LEAK_HANDLE_ALLOWANCE handles or LEAK_COMMIT_ALLOWANCE bytes fails.
// Wine's counters move in steps (handle tables, heap blocks), so a steady process may
// still show a few handles or a page or two more; a leak per round shows far more.
constexpr long LEAK_HANDLE_ALLOWANCE = 16;
constexpr long long LEAK_COMMIT_ALLOWANCE = 256LL * 1024;

class LeakWatch {
public:
    explicit LeakWatch(DWORD watched);
    bool Started() const { return started; }
    // Prints before and after, and fails the test on growth beyond the allowance.
    void ExpectNoGrowth(const char* soak) const;

private:
    DWORD processId;
    ProcessCounters before;
    bool started = false;
};

// Moves the foreground among the windows in a fixed pseudo-random order, as fast as the
// switches can be made: each one is made once the window brought to the front has
// answered, so the storm never runs ahead of the programs it switches between. (A
// thread that only calls SetForegroundWindow makes thousands a second; the activation
// messages it sends a window's thread then come without pause, and as sent messages go
// before posted ones, that thread never gets to a posted WM_CLOSE.)
void StormFocus(const std::vector<HWND>& windows, int switches, unsigned seed);

// Brings the window to the front until it stays there for a quiet period: late focus
// events of a storm can still move the foreground for a moment after it.
bool SettleInFront(HWND window);

// Closes Focusgate and waits up to CLOSE_BOUND_MS; true when it ended, with its exit code
// and the time the close took. Time in which this thread was not run at all (a stall of a
// busy machine, which stalls the close too) is added to the bound, and said in stalledMs.
bool CloseTimed(FocusgateProcess& focusgate, DWORD* exitCode, double* closeMs, ULONGLONG* stalledMs = nullptr);
// The same for another way of asking it to end, made by `ask` (a message sent or posted).
bool EndTimed(FocusgateProcess& focusgate, const std::function<void()>& ask, DWORD* exitCode, double* endMs,
              ULONGLONG* stalledMs = nullptr);

// Closes Focusgate as the last step of a test: it must end within CLOSE_BOUND_MS with code 0.
void ExpectCleanClose(FocusgateProcess& focusgate);
