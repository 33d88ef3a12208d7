// The focus watcher against real foreground changes between real processes: which
// window switches the voice changer, which of the shell's windows leave the application
// before them in front, when a missing foreground counts, how a recheck is asked for and
// how the thread stops.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "AppCopies.h"
#include "ChangerWindow.h"
#include "ForegroundTimeline.h"
#include "FramedApps.h"
#include "Premise.h"
#include "TestApps.h"
#include "TestSupport.h"
#include "TrayProgram.h"
#include "activation/ChangerControl.h"
#include "activation/FocusWatcher.h"
#include "core/Owners.h"
#include "core/SharedState.h"
#include "system/NativePath.h"
#include "system/ProcessPath.h"

namespace {

// wWinMain initialises the lock in the program; here it is done once per test process.
class ListLockEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InitializeCriticalSection(&listLock); }
    void TearDown() override { DeleteCriticalSection(&listLock); }
};
[[maybe_unused]] ::testing::Environment* const listLockEnvironment =
    ::testing::AddGlobalTestEnvironment(new ListLockEnvironment);

// Some passes of a watcher that passes every 10 ms.
constexpr DWORD SETTLE_MS = 100;

void Monitor(const std::wstring& path)
{
    CriticalSectionGuard guard(listLock);
    monitoredApps.Append(MakeAppEntry(path));
}

void ClearMonitored()
{
    CriticalSectionGuard guard(listLock);
    monitoredApps.Clear();
}

std::uintptr_t HandleValue(HWND window)
{
    return reinterpret_cast<std::uintptr_t>(window);
}

// Waits until a pass has taken the window in, or it has lost the front first; true when
// it was taken in.
bool TakenInWhileInFront(HWND window)
{
    PumpUntil([&] { return sharedState.lastForeground == HandleValue(window) || GetForegroundWindow() != window; });
    return sharedState.lastForeground == HandleValue(window);
}

// What the watcher last took in and what is in front, for a failure's message.
std::string WatcherAndFront()
{
    std::ostringstream text;
    text << "the watcher last took in " << reinterpret_cast<HWND>(sharedState.lastForeground.load())
         << ", in front now " << GetForegroundWindow();
    return text.str();
}

class FocusWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sharedState.changerActive = false;
        sharedState.lastForeground = 0;
        sharedState.watcherRunning = false;
        sharedState.notifyWindow = notify.Get();
        ClearMonitored();
        ASSERT_EQ(FindChanger(), changer.Get());
    }
    void TearDown() override
    {
        StopWatcher();
        sharedState.notifyWindow = nullptr;
        ClearMonitored();
    }

    void StartWatcher()
    {
        watcher = UniqueHandle(StartFocusWatcher());
        ASSERT_TRUE(watcher);
    }

    // A watcher started afresh, the voice changer believed off, with this window brought
    // to the front and its one command received.
    void RestartWatcherOn(HWND window)
    {
        ASSERT_TRUE(StopWatcher());
        sharedState.changerActive = false;
        sharedState.lastForeground = 0;
        changer.received.clear();
        notify.shown.clear();
        ASSERT_NO_FATAL_FAILURE(StartWatcher());
        ASSERT_NO_FATAL_FAILURE(SwitchTo(window));
        ASSERT_TRUE(WaitForCommands(1));
    }

    // Pumps while it waits: the watcher may be inside a send to this thread's windows.
    bool StopWatcher()
    {
        if (!watcher)
            return true;
        sharedState.watcherRunning = false;
        const bool ended = PumpUntil([&] { return WaitForSingleObject(watcher.Get(), 0) == WAIT_OBJECT_0; });
        watcher.Reset();
        return ended;
    }

    // Brings the window to the front and waits until the watcher has taken it in.
    // Under Wine, switches that follow each other within a few milliseconds sometimes
    // let a late X focus event hand the foreground to the desktop window; pacing the
    // switches avoids that, and a switch that was taken away before the watcher saw
    // it is made again.
    void SwitchTo(HWND window, bool paced = true)
    {
        if (paced)
            PumpUntil([&] { return GetTickCount64() >= lastSwitch + SWITCH_PACE_MS; });
        for (int attempt = 0; attempt < 5; ++attempt) {
            RequestForeground(window);
            lastSwitch = GetTickCount64();
            if (PumpUntil([&] { return GetForegroundWindow() == window; }, ATTEMPT_DEADLINE_MS) &&
                TakenInWhileInFront(window))
                return;
        }
        FAIL() << "wanted " << window << "; " << WatcherAndFront();
    }

    // Asks for a recheck and waits until a pass has taken it with the window in front.
    // A window just taken in can still lose the front (Wine hands it back to a program
    // that has just started, or to its desktop window): the window is then brought back
    // and the recheck asked again, as a recheck with another window in front is no case.
    void RecheckWith(HWND window)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(SwitchTo(window));
            sharedState.lastForeground = RECHECK_SENTINEL;
            if (TakenInWhileInFront(window))
                return;
        }
        FAIL() << "no recheck was taken with " << window << " in front; " << WatcherAndFront();
    }

    // Proves that every pass so far has finished its send, before checking that nothing
    // more was sent: a recheck is taken only by a pass that starts after the one before
    // it returned. Asked twice, because a pass may overwrite the first request with its
    // own window and then still be evaluating.
    static bool WaitForWatcherToCatchUp()
    {
        for (int round = 0; round < 2; ++round) {
            sharedState.lastForeground = RECHECK_SENTINEL;
            if (!PumpUntil([] { return sharedState.lastForeground != RECHECK_SENTINEL; }))
                return false;
        }
        return true;
    }

    // Each command is followed by its picture message, sent after the command returns.
    bool WaitForCommands(std::size_t count) const
    {
        return PumpUntil([&] { return changer.received.size() >= count && notify.shown.size() >= count; });
    }

    static constexpr ULONGLONG SWITCH_PACE_MS = 50;
    static constexpr DWORD ATTEMPT_DEADLINE_MS = 1000;
    ChangerWindow changer;
    NotifyWindow notify;
    UniqueHandle watcher;
    ULONGLONG lastSwitch = 0;
};

TEST_F(FocusWatcherTest, OnlyTheMonitoredPathSwitchesTheChangerOn)
{
    TestAppCopy monitored;
    TestAppCopy sameName;
    ASSERT_NO_FATAL_FAILURE(StartCopy(monitored, L"monitored", L"Monitored app"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(sameName, L"same-name", L"Same file name"));
    ASSERT_EQ(ExtractBaseName(monitored.path), ExtractBaseName(sameName.path));
    ASSERT_NE(monitored.path, sameName.path);
    Monitor(monitored.path);
    ASSERT_NO_FATAL_FAILURE(StartWatcher());

    ASSERT_NO_FATAL_FAILURE(SwitchTo(sameName.window));
    ASSERT_TRUE(WaitForWatcherToCatchUp());
    EXPECT_EQ(changer.ReceivedText(), "") << "the file name alone must not match";

    ASSERT_NO_FATAL_FAILURE(SwitchTo(monitored.window));
    ASSERT_TRUE(WaitForCommands(1));
    ASSERT_NO_FATAL_FAILURE(SwitchTo(sameName.window));
    ASSERT_TRUE(WaitForCommands(2));
    ASSERT_NO_FATAL_FAILURE(SwitchTo(monitored.window));
    ASSERT_TRUE(WaitForCommands(3));
    ASSERT_TRUE(WaitForWatcherToCatchUp());

    EXPECT_EQ(changer.ReceivedText(), "2|12|02|1");
    EXPECT_EQ(notify.shown, "+-+");
    EXPECT_TRUE(sharedState.changerActive);
}

TEST_F(FocusWatcherTest, WindowsOfOneMonitoredProcessSendNothingBetweenThem)
{
    TestAppCopy app;
    ASSERT_NO_FATAL_FAILURE(StartCopy(app, L"two-windows", L"Two windows", L"--windows 2"));
    HWND second = WaitForProcessWindow(app.process.Id(), L"Two windows #2");
    ASSERT_NE(second, nullptr);
    Monitor(app.path);
    ASSERT_NO_FATAL_FAILURE(StartWatcher());

    ASSERT_NO_FATAL_FAILURE(SwitchTo(app.window));
    ASSERT_TRUE(WaitForCommands(1));
    for (int i = 0; i < 10; ++i)
        ASSERT_NO_FATAL_FAILURE(SwitchTo(i % 2 == 0 ? second : app.window));
    ASSERT_TRUE(WaitForWatcherToCatchUp());

    EXPECT_EQ(changer.ReceivedText(), "2|1");
    EXPECT_EQ(notify.shown, "+");
}

TEST_F(FocusWatcherTest, RecheckSeesAChangedList)
{
    TestAppCopy app;
    ASSERT_NO_FATAL_FAILURE(StartCopy(app, L"recheck-list", L"Recheck list"));
    Monitor(app.path);
    ASSERT_NO_FATAL_FAILURE(StartWatcher());
    ASSERT_NO_FATAL_FAILURE(SwitchTo(app.window));
    // The picture message ends that pass's evaluation: from here the watcher only compares.
    ASSERT_TRUE(WaitForCommands(1));

    // A changed list alone is not looked at while the foreground stays. A pause, not a
    // recheck: the point is that nothing asks the watcher to look.
    const ULONGLONG cleared = GetTickCount64();
    ClearMonitored();
    EXPECT_TRUE(HoldsSince(cleared, SETTLE_MS, [&] { return changer.ReceivedText() == "2|1"; }));
    Monitor(app.path);

    // Same application still in front: the recheck finds the state already held.
    ASSERT_NO_FATAL_FAILURE(RecheckWith(app.window));
    ASSERT_TRUE(WaitForWatcherToCatchUp());
    EXPECT_EQ(changer.ReceivedText(), "2|1");

    ClearMonitored();
    sharedState.lastForeground = RECHECK_SENTINEL;
    ASSERT_TRUE(WaitForCommands(2));
    Monitor(app.path);
    sharedState.lastForeground = RECHECK_SENTINEL;
    ASSERT_TRUE(WaitForCommands(3));
    ASSERT_TRUE(WaitForWatcherToCatchUp());

    EXPECT_EQ(changer.ReceivedText(), "2|12|02|1");
    EXPECT_EQ(notify.shown, "+-+");
}

TEST_F(FocusWatcherTest, RecheckSeesAChangedBelief)
{
    TestAppCopy app;
    ASSERT_NO_FATAL_FAILURE(StartCopy(app, L"recheck-belief", L"Recheck belief"));
    ASSERT_NO_FATAL_FAILURE(StartWatcher());
    ASSERT_NO_FATAL_FAILURE(SwitchTo(app.window));
    ASSERT_TRUE(WaitForWatcherToCatchUp());
    ASSERT_EQ(changer.ReceivedText(), "");

    // What the presence check does when the voice changer reappears: it is taken to be
    // on, and the unmonitored application in front switches it off.
    sharedState.changerActive = true;
    sharedState.lastForeground = RECHECK_SENTINEL;
    ASSERT_TRUE(WaitForCommands(1));
    ASSERT_TRUE(WaitForWatcherToCatchUp());

    EXPECT_EQ(changer.ReceivedText(), "2|0");
    EXPECT_EQ(notify.shown, "-");
    EXPECT_FALSE(sharedState.changerActive);
}

TEST_F(FocusWatcherTest, EmptyListNeverSendsWhileBelievedOff)
{
    TestAppCopy first;
    TestAppCopy second;
    ASSERT_NO_FATAL_FAILURE(StartCopy(first, L"empty-first", L"First app"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(second, L"empty-second", L"Second app"));
    ASSERT_NO_FATAL_FAILURE(StartWatcher());

    ASSERT_NO_FATAL_FAILURE(SwitchTo(first.window));
    ASSERT_NO_FATAL_FAILURE(SwitchTo(second.window));
    ASSERT_NO_FATAL_FAILURE(RecheckWith(first.window));
    ASSERT_TRUE(WaitForWatcherToCatchUp());

    EXPECT_EQ(changer.ReceivedText(), "");
    EXPECT_EQ(notify.shown, "");
}

// A voice changer window on a thread of its own that sits inside every WM_COPYDATA
// until released, as a hung voice changer does, so the watcher's send waits meanwhile.
class HangingChanger {
public:
    HangingChanger()
    {
        thread = UniqueHandle(CreateThread(nullptr, 0, &HangingChanger::Run, this, 0, &threadId));
        WaitForSingleObject(ready.Get(), DEFAULT_DEADLINE_MS);
    }
    ~HangingChanger()
    {
        Release();
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(thread.Get(), DEFAULT_DEADLINE_MS);
    }
    HangingChanger(const HangingChanger&) = delete;
    HangingChanger& operator=(const HangingChanger&) = delete;

    HWND Get() const { return window; }
    bool WaitUntilSendArrives() const
    {
        return WaitForSingleObject(sendArrived.Get(), DEFAULT_DEADLINE_MS) == WAIT_OBJECT_0;
    }
    // Every send from now on returns at once.
    void Release() { SetEvent(released.Get()); }

private:
    static DWORD WINAPI Run(LPVOID parameter)
    {
        auto* self = static_cast<HangingChanger*>(parameter);
        // The changer's class is registered by the fixture's window; this one answers on
        // its own thread.
        self->window = CreateWindowExW(0, CHANGER_WINDOW_CLASS, CHANGER_WINDOW_TITLE, WS_OVERLAPPED, 0, 0, 100, 100,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        current = self;
        SetWindowLongPtrW(self->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HangingChanger::Hang));
        SetEvent(self->ready.Get());
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        DestroyWindow(self->window);
        return 0;
    }

    static LRESULT CALLBACK Hang(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_COPYDATA) {
            SetEvent(current->sendArrived.Get());
            // Bounded, so a failing test still ends.
            WaitForSingleObject(current->released.Get(), 3 * DEFAULT_DEADLINE_MS);
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static inline HangingChanger* current = nullptr;
    UniqueHandle ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle sendArrived{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle released{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle thread;
    DWORD threadId = 0;
    HWND window = nullptr;
};

bool ListLockIsFree()
{
    if (!TryEnterCriticalSection(&listLock))
        return false;
    LeaveCriticalSection(&listLock);
    return true;
}

// The watcher holds listLock only for its search, never across the send to the voice
// changer: while a hung voice changer keeps that send waiting, Add and Clear, which take
// the lock on the main thread, still get it at once, and the list they leave is what
// the watcher sees once the send returns.
TEST_F(FocusWatcherTest, ListLockIsFreeWhileASendToTheChangerHangs)
{
    // The search takes microseconds; the hung send would hold the lock for good.
    constexpr DWORD LOCK_DEADLINE_MS = 1000;
    TestAppCopy app;
    ASSERT_NO_FATAL_FAILURE(StartCopy(app, L"hung-send", L"Hung send"));
    Monitor(app.path);
    // The fixture's changer gets another title, so the hanging one is what the watcher finds.
    SetWindowTextW(changer.Get(), L"Not the voice changer");
    HangingChanger hanging;
    ASSERT_EQ(FindChanger(), hanging.Get());
    ASSERT_NO_FATAL_FAILURE(StartWatcher());

    ASSERT_TRUE(BringToFront(app.window));
    ASSERT_TRUE(hanging.WaitUntilSendArrives()) << "the switch-on command never went out";
    ASSERT_TRUE(PumpUntil(ListLockIsFree, LOCK_DEADLINE_MS)) << "listLock is held while the send hangs";
    ClearMonitored();
    sharedState.lastForeground = RECHECK_SENTINEL;
    EXPECT_EQ(notify.shown, "") << "the send returned before it was released";

    hanging.Release();
    EXPECT_TRUE(PumpUntil([&] { return notify.shown == "+-"; })) << "shown: " << notify.shown;
}

// While activation moves between two processes the system briefly reports no foreground
// window; a 10 ms poller lands in that gap now and then. Two hundred quick switches give
// it many chances to send a stray switch-off and switch-on. Quick switches also let Wine
// hand the foreground to its desktop window now and then, which must pass as a gap does.
// A stretch without an application long enough for the watcher to count the hold may
// rightly switch off: the case is played again.
TEST_F(FocusWatcherTest, SwitchingBetweenMonitoredAppsSendsNothing)
{
    TestAppCopy first;
    TestAppCopy second;
    ASSERT_NO_FATAL_FAILURE(StartCopy(first, L"switch-first", L"First monitored"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(second, L"switch-second", L"Second monitored"));
    Monitor(first.path);
    Monitor(second.path);
    PlayUntilThePremiseHolds(
        "every stretch without an application in front ended before the hold did", [&](bool* held) {
            ASSERT_NO_FATAL_FAILURE(RestartWatcherOn(first.window));

            const ForegroundTimeline timeline;
            // Each switch starts a different time after the watcher's last pass, so the gaps
            // fall at every point of its 10 ms cycle rather than just after a pass.
            constexpr int SWITCHES = 200;
            for (int i = 0; i < SWITCHES; ++i) {
                const ULONGLONG start = GetTickCount64() + (i * 7) % 11;
                PumpUntil([&] { return GetTickCount64() >= start; });
                ASSERT_NO_FATAL_FAILURE(SwitchTo(i % 2 == 0 ? second.window : first.window, false)) << "switch " << i;
            }
            ASSERT_TRUE(WaitForWatcherToCatchUp());

            const ULONGLONG longestEmptyMs = timeline.LongestEmptyMs();
            *held = timeline.EmptyAsCountableMs() < SHORTEST_HOLD_MS;
            if (!*held) {
                std::printf("no application may have been in front for %llu ms, and no look for %llu ms: long "
                            "enough for the hold to end: played again\n",
                            longestEmptyMs, timeline.LongestUnseenMs());
                return;
            }
            std::string stray;
            for (std::size_t i = 1; i < changer.received.size(); ++i)
                stray +=
                    "\n  " + changer.received[i].bytes + " with " + timeline.InFrontAt(changer.received[i].arrivedTick);
            EXPECT_EQ(changer.ReceivedText(), "2|1")
                << "the longest without an application in front " << longestEmptyMs << " ms; stray commands:" << stray;
            EXPECT_EQ(notify.shown, "+");
            EXPECT_TRUE(sharedState.changerActive);
        });
}

// The running watcher holds an empty foreground for its whole count: the desktop window
// in front for most of the shortest time in which the count can end, then the monitored
// application again, sends nothing. A hold of fewer passes switches off meanwhile. The
// stretch is measured from outside; one that lasted long enough for the count to end,
// or that something else cut short, is played again.
TEST_F(FocusWatcherTest, AnEmptyForegroundShorterThanTheHoldSendsNothing)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "raises the desktop window, which only Wine allows";
    // Room for the switch back, which a busy machine stretches by tens of milliseconds.
    constexpr ULONGLONG DESKTOP_MS = SHORTEST_HOLD_MS - 6ULL * WATCH_INTERVAL_MS;
    TestAppCopy app;
    ASSERT_NO_FATAL_FAILURE(StartCopy(app, L"short-empty", L"Short empty"));
    Monitor(app.path);
    const HWND desktop = GetDesktopWindow();
    PlayUntilThePremiseHolds(
        "the desktop window stayed in front throughout, and shorter than the hold can end", [&](bool* held) {
            ASSERT_NO_FATAL_FAILURE(RestartWatcherOn(app.window));

            const ForegroundTimeline timeline;
            RequestForeground(desktop);
            ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == desktop; }));
            const ULONGLONG inFront = GetTickCount64();
            StallWatch stalls;
            bool stayed = true;
            PumpUntil([&] {
                stalls.Look();
                stayed = stayed && GetForegroundWindow() == desktop;
                return GetTickCount64() >= inFront + DESKTOP_MS;
            });
            ASSERT_NO_FATAL_FAILURE(SwitchTo(app.window));
            ASSERT_TRUE(WaitForWatcherToCatchUp());

            const ULONGLONG longestEmptyMs = timeline.LongestEmptyMs();
            *held = stayed && stalls.LongestGapMs() < STALL_MS && timeline.EmptyAsCountableMs() < SHORTEST_HOLD_MS;
            if (!*held) {
                std::printf("the desktop window %s; no application may have been in front for %llu ms, and no "
                            "look for %llu ms: played again\n",
                            stayed ? "stayed in front" : "left the front early", longestEmptyMs,
                            timeline.LongestUnseenMs());
                return;
            }
            EXPECT_EQ(changer.ReceivedText(), "2|1")
                << "no application in front for at most " << longestEmptyMs << " ms";
            EXPECT_EQ(notify.shown, "+");
        });
}

// The foreground application's process ending leaves no foreground window under Wine
// until something else is activated.
TEST_F(FocusWatcherTest, LastingNullForegroundSwitchesOff)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "Windows moves the foreground to another window when its owner ends";
    TestAppCopy app;
    ASSERT_NO_FATAL_FAILURE(StartCopy(app, L"null-lasting", L"Goes away"));
    Monitor(app.path);
    ASSERT_NO_FATAL_FAILURE(StartWatcher());
    ASSERT_NO_FATAL_FAILURE(SwitchTo(app.window));
    ASSERT_TRUE(WaitForCommands(1));

    app.process.Terminate();
    ASSERT_TRUE(WaitForCommands(2));
    EXPECT_EQ(GetForegroundWindow(), nullptr) << "the switch-off must come from a lasting null";
    EXPECT_EQ(sharedState.lastForeground, 0u);
    EXPECT_EQ(changer.ReceivedText(), "2|12|0");
    EXPECT_EQ(notify.shown, "+-");
}

void EndAndWaitForNullForeground(TestAppCopy& app)
{
    app.process.Terminate();
    ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == nullptr; }));
}

// The system's desktop window in front: no application, as no window is.
void ShowTheDesktopWindow(TestAppCopy&)
{
    ASSERT_TRUE(BringToFront(GetDesktopWindow()));
}

// Pass by pass, without the thread: an empty foreground (no window, or the system's
// desktop window) counts only once it has lasted HOLD_PASSES passes (about 250 ms),
// leaving lastForeground as it was meanwhile, and a real window in between starts the
// count again.
TEST_F(FocusWatcherTest, AnEmptyForegroundCountsOnlyOnceItLasts)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "empties the foreground by ending its owner or raising the desktop, which only Wine allows";
    const struct {
        const char* name;
        void (*empty)(TestAppCopy& inFront);
        HWND inFront; // what is in front while it lasts
    } ways[] = {
        {"no window: its owner ended", EndAndWaitForNullForeground, nullptr},
        {"the desktop window", ShowTheDesktopWindow, GetDesktopWindow()},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const std::wstring folder = way.inFront ? L"passes-desktop" : L"passes-null";
        TestAppCopy first;
        TestAppCopy second;
        ASSERT_NO_FATAL_FAILURE(StartCopy(first, folder + L"-first", L"First by passes"));
        ASSERT_NO_FATAL_FAILURE(StartCopy(second, folder + L"-second", L"Second by passes"));
        ClearMonitored();
        Monitor(first.path);
        Monitor(second.path);
        sharedState.changerActive = false;
        sharedState.lastForeground = 0;
        changer.received.clear();
        FocusWatch watch;

        ASSERT_TRUE(BringToFront(first.window));
        EXPECT_TRUE(WatchFocusOnce(watch)) << "a real window is evaluated at once";
        EXPECT_EQ(changer.ReceivedText(), "2|1");

        ASSERT_NO_FATAL_FAILURE(way.empty(first));
        for (int pass = 1; pass < HOLD_PASSES; ++pass)
            EXPECT_FALSE(WatchFocusOnce(watch)) << "empty pass " << pass;
        EXPECT_EQ(sharedState.lastForeground, HandleValue(first.window)) << "held, not taken in";

        ASSERT_TRUE(BringToFront(second.window));
        EXPECT_TRUE(WatchFocusOnce(watch));
        EXPECT_EQ(sharedState.lastForeground, HandleValue(second.window));

        ASSERT_NO_FATAL_FAILURE(way.empty(second));
        for (int pass = 1; pass < HOLD_PASSES; ++pass)
            EXPECT_FALSE(WatchFocusOnce(watch)) << "empty pass " << pass << " after a real window";
        EXPECT_EQ(changer.ReceivedText(), "2|1");

        EXPECT_TRUE(WatchFocusOnce(watch)) << "empty pass " << HOLD_PASSES;
        EXPECT_EQ(changer.ReceivedText(), "2|12|0");
        EXPECT_EQ(sharedState.lastForeground, 0u);
        EXPECT_FALSE(WatchFocusOnce(watch)) << "the lasting empty foreground has been taken in";
        EXPECT_EQ(changer.ReceivedText(), "2|12|0");
        ASSERT_EQ(GetForegroundWindow(), way.inFront) << "the case needs the foreground to stay empty until here";
    }
}

TEST_F(FocusWatcherTest, ClearingTheFlagEndsTheThread)
{
    ASSERT_NO_FATAL_FAILURE(StartWatcher());
    EXPECT_TRUE(sharedState.watcherRunning);
    PumpFor(SETTLE_MS); // some passes
    sharedState.watcherRunning = false;
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(watcher.Get(), 0) == WAIT_OBJECT_0; }));
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeThread(watcher.Get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
}

// The flag is set before the thread exists, so a stop that comes first is not undone.
TEST_F(FocusWatcherTest, StopRightAfterStartIsHonoured)
{
    watcher = UniqueHandle(StartFocusWatcher());
    ASSERT_TRUE(watcher);
    sharedState.watcherRunning = false;
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(watcher.Get(), 0) == WAIT_OBJECT_0; }));
}

TEST_F(FocusWatcherTest, LongPathAppIsMatched)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "starts the long path through Wine's loader";
    LongPathApp app;
    ASSERT_TRUE(
        app.Start(CopyTestAppToLongPath(L"TestApp.exe"), L"Long path " + std::to_wstring(GetCurrentProcessId())));
    // Monitored by the whole path it was started from, not by what the reader gives, so a
    // reader that cuts long paths cannot match it.
    ASSERT_GE(app.Path().size(), 260u);
    Monitor(app.Path());
    ASSERT_NO_FATAL_FAILURE(StartWatcher());

    ASSERT_NO_FATAL_FAILURE(SwitchTo(app.Window()));
    ASSERT_TRUE(WaitForCommands(1));
    EXPECT_EQ(changer.ReceivedText(), "2|1");
    EXPECT_EQ(notify.shown, "+");
}

// With no handle at all the watcher keeps the path only after reading the window's owner
// again; the owner unchanged, it matches as any other.
TEST_F(FocusWatcherTest, ARefusingAppIsMatchedFromTheRecord)
{
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << "this system gives no record by id (SystemProcessIdInformation), so a refusing app "
                        "counts as none";
    ASSERT_NO_FATAL_FAILURE(StartWatcher());
    TestAppCopy other;
    ASSERT_NO_FATAL_FAILURE(StartCopy(other, L"refusing-other", L"Beside refusing"));
    std::size_t commands = 0;
    for (const RefusingStart& start : REFUSING_STARTS) {
        RunningApp app;
        ASSERT_NO_FATAL_FAILURE(StartRefusingCopy(app, start, L"Refusing watched"));
        ClearMonitored();
        Monitor(app.startedFrom);
        ASSERT_NO_FATAL_FAILURE(SwitchTo(app.window));
        ASSERT_TRUE(WaitForCommands(++commands)) << start.what;
        ASSERT_NO_FATAL_FAILURE(SwitchTo(other.window));
        ASSERT_TRUE(WaitForCommands(++commands)) << start.what;
    }
    EXPECT_EQ(changer.ReceivedText(), "2|12|02|12|02|12|0");
}

// A name that no drive letter maps has the letters read again at most once per round:
// the watcher begins one for each new foreground window, not for each pass over the same.
TEST_F(FocusWatcherTest, ANewForegroundWindowBeginsAPathRound)
{
    TestAppCopy first;
    TestAppCopy second;
    ASSERT_NO_FATAL_FAILURE(StartCopy(first, L"round-first", L"First by rounds"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(second, L"round-second", L"Second by rounds"));
    sharedState.lastForeground = 0;
    FocusWatch watch;

    ASSERT_TRUE(BringToFront(first.window));
    unsigned round = CurrentPathRound();
    ASSERT_TRUE(WatchFocusOnce(watch));
    EXPECT_NE(CurrentPathRound(), round) << "a new foreground window";

    round = CurrentPathRound();
    EXPECT_FALSE(WatchFocusOnce(watch));
    sharedState.lastForeground = RECHECK_SENTINEL;
    EXPECT_TRUE(WatchFocusOnce(watch)) << "a recheck is evaluated";
    EXPECT_EQ(CurrentPathRound(), round) << "the same window again, passed over and rechecked";

    ASSERT_TRUE(BringToFront(second.window));
    ASSERT_TRUE(WatchFocusOnce(watch));
    EXPECT_NE(CurrentPathRound(), round) << "another foreground window";
}

// A TestApp copy showing one top-level window of each class, in the order given, titled
// title, title #2, ...: windows of the shell's classes that another process owns.
struct ClassWindows {
    TestAppCopy app;
    std::vector<HWND> windows;
};

void StartClassWindows(ClassWindows& shown, const std::wstring& folderName, const std::wstring& title,
                       const std::vector<std::wstring>& classNames)
{
    std::wstring arguments = L"--windows " + std::to_wstring(classNames.size());
    for (const std::wstring& name : classNames)
        arguments += L" --class " + QuoteArgument(name);
    ASSERT_NO_FATAL_FAILURE(StartCopy(shown.app, folderName, title, arguments));
    shown.windows = {shown.app.window};
    for (std::size_t i = 2; i <= classNames.size(); ++i) {
        shown.windows.push_back(WaitForProcessWindow(shown.app.process.Id(), title + L" #" + std::to_wstring(i)));
        ASSERT_NE(shown.windows.back(), nullptr) << Narrow(classNames[i - 1]);
    }
}

// Brings the window to the front, then runs that many passes while it stays there.
void PassesWith(HWND window, FocusWatch& watch, int passes)
{
    ASSERT_TRUE(BringToFront(window));
    for (int pass = 0; pass < passes; ++pass)
        WatchFocusOnce(watch);
    ASSERT_EQ(GetForegroundWindow(), window) << "the case needs the window to stay in front";
}

constexpr int SEVERAL_PASSES = 5;

// The owner a look after the record's answer finds: another process, as when the app
// ended and its id went to a new process between the read and that look.
DWORD AnotherOwner(HWND)
{
    return GetCurrentProcessId();
}

// A path from the record may be a successor's, with no handle held across the read: it
// stands only while the window still has the owner it was read for.
TEST_F(FocusWatcherTest, ARecordPathStandsOnlyWhileTheWindowKeepsItsOwner)
{
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << "this system gives no record by id (SystemProcessIdInformation), so a refusing app "
                        "counts as none";
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(StartRefusingCopy(app, REFUSING_STARTS[0], L"Owner checked"));
    Monitor(app.startedFrom);
    const struct {
        const char* what;
        WindowOwnerReader owner;
        const char* sent;
    } cases[] = {
        {"the same owner", WindowOwner, "2|1"},
        {"an owner changed since the read", AnotherOwner, ""},
    };
    for (const auto& c : cases) {
        sharedState.changerActive = false;
        sharedState.lastForeground = 0;
        changer.received.clear();
        FocusWatch watch;
        watch.ownerAfterRecord = c.owner;
        ASSERT_NO_FATAL_FAILURE(PassesWith(app.window, watch, 1)) << c.what;
        EXPECT_EQ(changer.ReceivedText(), c.sent) << c.what;
    }
}

// Every class of the shell's transit windows, and look-alikes that are not one, by their
// class alone: from a monitored application to the window and back, pass by pass. A
// transit window sends nothing either way; any other is an unmonitored application and
// switches off, then on again. The names are written here, not taken from the program.
// Under Wine a class name is an atom of the session, which keeps the letter case of its
// first registration: the names in another letter case are shown once the listed ones
// are gone.
TEST_F(FocusWatcherTest, OnlyTheShellsTransitClassesLeaveTheApplicationBeforeInFront)
{
    enum Group { LISTED, LOOK_ALIKE, OTHER_CASE };
    const struct {
        const wchar_t* className;
        Group group;
    } cases[] = {
        {L"MultitaskingViewFrame", LISTED},
        {L"XamlExplorerHostIslandWindow", LISTED},
        {L"TaskSwitcherWnd", LISTED},
        {L"TaskSwitcherOverlayWnd", LISTED},
        {L"#32771", LISTED},
        {L"ForegroundStaging", LISTED},
        {L"Shell_TrayWnd", LISTED},
        {L"Shell_SecondaryTrayWnd", LISTED},
        {L"TaskListThumbnailWnd", LISTED},
        {L"NotifyIconOverflowWindow", LISTED},
        {L"TopLevelWindowForOverflowXamlIsland", LISTED},
        // Longer and shorter.
        {L"MultitaskingViewFrameX", LOOK_ALIKE},
        {L"MultitaskingViewFram", LOOK_ALIKE},
        {L"Shell_TrayWndX", LOOK_ALIKE},
        {L"Shell_TrayWn", LOOK_ALIKE},
        {L"#327710", LOOK_ALIKE},
        {L"#3277", LOOK_ALIKE},
        // The longest listed name, one longer and one shorter: a class buffer cut to its
        // length would read the longer as the listed one.
        {L"TopLevelWindowForOverflowXamlIslandX", LOOK_ALIKE},
        {L"TopLevelWindowForOverflowXamlIslan", LOOK_ALIKE},
        // The shell's windows in which the user does something: the desktop, a file
        // window, the Start menu and search (windows of that class), a dialog.
        {L"Progman", LOOK_ALIKE},
        {L"WorkerW", LOOK_ALIKE},
        {L"CabinetWClass", LOOK_ALIKE},
        {L"Windows.UI.Core.CoreWindow", LOOK_ALIKE},
        {L"#32770", LOOK_ALIKE},
        {L"multitaskingviewframe", OTHER_CASE},
        {L"XAMLEXPLORERHOSTISLANDWINDOW", OTHER_CASE},
        {L"Foregroundstaging", OTHER_CASE},
    };
    std::vector<std::wstring> names[3];
    for (const auto& c : cases)
        names[c.group].emplace_back(c.className);
    ClassWindows shown[3];
    ASSERT_NO_FATAL_FAILURE(StartClassWindows(shown[LISTED], L"shell-listed", L"Listed", names[LISTED]));
    ASSERT_NO_FATAL_FAILURE(
        StartClassWindows(shown[LOOK_ALIKE], L"shell-look-alike", L"Look-alike", names[LOOK_ALIKE]));
    TestAppCopy app;
    ASSERT_NO_FATAL_FAILURE(StartCopy(app, L"before-transit", L"Before transit"));
    Monitor(app.path);
    FocusWatch watch;
    ASSERT_NO_FATAL_FAILURE(PassesWith(app.window, watch, 1));
    ASSERT_EQ(changer.ReceivedText(), "2|1");

    std::size_t next[3] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.className));
        if (c.group == OTHER_CASE && shown[OTHER_CASE].windows.empty()) {
            shown[LISTED].app.process.Terminate();
            ASSERT_NO_FATAL_FAILURE(
                StartClassWindows(shown[OTHER_CASE], L"shell-other-case", L"Other case", names[OTHER_CASE]));
        }
        HWND window = shown[c.group].windows.at(next[c.group]++);
        wchar_t className[64] = {};
        GetClassNameW(window, className, static_cast<int>(std::size(className)));
        ASSERT_STREQ(className, c.className) << "the window must have the row's class";
        changer.received.clear();
        ASSERT_NO_FATAL_FAILURE(PassesWith(window, watch, SEVERAL_PASSES));
        ASSERT_NO_FATAL_FAILURE(PassesWith(app.window, watch, 1));
        EXPECT_EQ(changer.ReceivedText(), c.group == LISTED ? "" : "2|02|1");
    }
}

// Before any application was in front (just started), a transit window counts as an
// unmonitored application, whoever owns it: here a monitored program, whose ordinary
// window then switches on, and whose transit window after it leaves the changer on.
TEST_F(FocusWatcherTest, ATransitWindowFirstCountsAsAnUnmonitoredApplication)
{
    ClassWindows shell;
    ASSERT_NO_FATAL_FAILURE(
        StartClassWindows(shell, L"transit-first", L"Transit first", {L"MultitaskingViewFrame", L"CabinetWClass"}));
    Monitor(shell.app.path);
    sharedState.changerActive = true; // a voice changer found at start-up is taken to be on
    FocusWatch watch;

    ASSERT_NO_FATAL_FAILURE(PassesWith(shell.windows[0], watch, SEVERAL_PASSES));
    EXPECT_EQ(changer.ReceivedText(), "2|0");
    ASSERT_NO_FATAL_FAILURE(PassesWith(shell.windows[1], watch, 1));
    EXPECT_EQ(changer.ReceivedText(), "2|02|1");
    ASSERT_NO_FATAL_FAILURE(PassesWith(shell.windows[0], watch, SEVERAL_PASSES));
    EXPECT_EQ(changer.ReceivedText(), "2|02|1");
}

// A recheck asked for while a transit window is in front (a voice changer that came up,
// a changed list) evaluates the application before it, also one asked for just before
// the transit window came, which the pass that takes it in must not lose.
TEST_F(FocusWatcherTest, ARecheckWhileATransitWindowIsInFrontEvaluatesTheApplicationBefore)
{
    const struct {
        const char* name;
        bool monitoredBefore;
        bool believedOn; // the belief the recheck is asked with
        bool askedBeforeTheTransit;
        const char* sent;
    } cases[] = {
        {"changer up over an unmonitored app", false, true, false, "2|0"},
        {"belief off over a monitored app", true, false, false, "2|1"},
        {"asked just before the transit came", true, false, true, "2|1"},
        {"asked just before, unmonitored app", false, true, true, "2|0"},
    };
    ClassWindows shell;
    ASSERT_NO_FATAL_FAILURE(StartClassWindows(shell, L"recheck-transit", L"Recheck transit", {L"Shell_TrayWnd"}));
    TestAppCopy monitored;
    TestAppCopy unmonitored;
    ASSERT_NO_FATAL_FAILURE(StartCopy(monitored, L"recheck-monitored", L"Recheck monitored"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(unmonitored, L"recheck-unmonitored", L"Recheck unmonitored"));
    Monitor(monitored.path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FocusWatch watch;
        ASSERT_NO_FATAL_FAILURE(PassesWith(c.monitoredBefore ? monitored.window : unmonitored.window, watch, 1));
        ASSERT_EQ(sharedState.changerActive, c.monitoredBefore);
        changer.received.clear();
        auto askForRecheck = [&] {
            sharedState.changerActive = c.believedOn;
            sharedState.lastForeground = RECHECK_SENTINEL;
        };
        if (c.askedBeforeTheTransit)
            askForRecheck();
        ASSERT_NO_FATAL_FAILURE(PassesWith(shell.windows[0], watch, 1));
        if (!c.askedBeforeTheTransit) {
            EXPECT_EQ(changer.ReceivedText(), "");
            askForRecheck();
        }
        ASSERT_NO_FATAL_FAILURE(PassesWith(shell.windows[0], watch, SEVERAL_PASSES));
        EXPECT_EQ(changer.ReceivedText(), c.sent);
        EXPECT_EQ(sharedState.changerActive, c.monitoredBefore);
    }
}

// Pass by pass, without the thread: a window that is not visible when it comes to the
// front (a notification icon's menu opens from one) is no application the user went to.
// Before any application it counts as an unmonitored one; over a monitored one it sends
// nothing, and the passes while it stays hidden evaluate nothing; shown, as a menu's
// "Open" shows it, it is its program's window from the next pass on.
TEST_F(FocusWatcherTest, AHiddenWindowInFrontCountsOnlyOnceShown)
{
    TestAppCopy tray;
    TestAppCopy app;
    ASSERT_NO_FATAL_FAILURE(StartCopy(tray, L"hidden-tray", L"Hidden tray", L"--tray"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(app, L"hidden-before", L"Before hidden"));
    ASSERT_FALSE(IsWindowVisible(tray.window));
    Monitor(app.path);
    sharedState.changerActive = true; // a voice changer found at start-up is taken to be on
    FocusWatch watch;

    ASSERT_NO_FATAL_FAILURE(PassesWith(tray.window, watch, SEVERAL_PASSES));
    EXPECT_EQ(changer.ReceivedText(), "2|0") << "first, before any application";
    ASSERT_NO_FATAL_FAILURE(PassesWith(app.window, watch, 1));
    EXPECT_EQ(changer.ReceivedText(), "2|02|1");

    ASSERT_TRUE(BringToFront(tray.window));
    EXPECT_TRUE(WatchFocusOnce(watch)) << "a new window is evaluated";
    for (int pass = 1; pass <= SEVERAL_PASSES; ++pass)
        EXPECT_FALSE(WatchFocusOnce(watch)) << "hidden pass " << pass;
    EXPECT_EQ(changer.ReceivedText(), "2|02|1") << "over the monitored application";

    PostMessageW(tray.window, TRAY_SHOW_WINDOW, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tray.window) != FALSE; }));
    EXPECT_TRUE(WatchFocusOnce(watch)) << "the pass after it was shown";
    EXPECT_EQ(changer.ReceivedText(), "2|02|12|0");
    EXPECT_FALSE(WatchFocusOnce(watch)) << "shown, it stays in front like any window";
    ASSERT_EQ(GetForegroundWindow(), tray.window) << "the case needs the window to stay in front";
}

// A packaged app's frame before a transit window: while the transit window is in front
// the frame is not looked into, and its app leaving it meanwhile changes nothing; the
// frame back in front is read as it is now.
TEST_F(FocusWatcherTest, AFrameBeforeATransitWindowIsReadAgainOnlyWhenBack)
{
    FrameHostProcess host;
    ASSERT_TRUE(host.Start(L"Frame before transit", 1));
    ClassWindows shell;
    ASSERT_NO_FATAL_FAILURE(
        StartClassWindows(shell, L"frame-transit", L"Frame transit", {L"XamlExplorerHostIslandWindow"}));
    FramedApp app;
    ASSERT_TRUE(app.Start(CopyTestApp(L"frame-transit-app", L"FramedBefore.exe"), host.Frame(0)));
    Monitor(ReadMainModulePath(app.Id()));
    FocusWatch watch;

    ASSERT_NO_FATAL_FAILURE(PassesWith(host.Frame(0), watch, SEVERAL_PASSES));
    EXPECT_EQ(changer.ReceivedText(), "2|1");
    ASSERT_NO_FATAL_FAILURE(PassesWith(shell.windows[0], watch, 1));
    ASSERT_TRUE(app.End());
    for (int pass = 0; pass < SEVERAL_PASSES; ++pass)
        EXPECT_FALSE(WatchFocusOnce(watch)) << "pass " << pass << " with the transit window in front";
    ASSERT_EQ(GetForegroundWindow(), shell.windows[0]) << "the case needs the transit window to stay in front";
    EXPECT_EQ(changer.ReceivedText(), "2|1");

    ASSERT_NO_FATAL_FAILURE(PassesWith(host.Frame(0), watch, SEVERAL_PASSES));
    EXPECT_EQ(changer.ReceivedText(), "2|12|0") << "the empty frame is the host's, not monitored";
}

// A transit window whose process ends leaves no foreground window under Wine: a passing
// null after it changes nothing, and the application landed in decides as after any
// transit window; a lasting null is no application, after a transit window too.
TEST_F(FocusWatcherTest, ANullAfterATransitWindowIsHeldAsAfterAnyWindow)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "makes a null foreground by ending its owner, which only Wine leaves empty";
    TestAppCopy app;
    ASSERT_NO_FATAL_FAILURE(StartCopy(app, L"null-after-transit", L"Null after transit"));
    Monitor(app.path);
    FocusWatch watch;
    ASSERT_NO_FATAL_FAILURE(PassesWith(app.window, watch, 1));
    ASSERT_EQ(changer.ReceivedText(), "2|1");

    for (const bool lasting : {false, true}) {
        SCOPED_TRACE(lasting ? "lasting null" : "passing null");
        ClassWindows shell;
        ASSERT_NO_FATAL_FAILURE(StartClassWindows(shell, lasting ? L"null-lasting-transit" : L"null-passing-transit",
                                                  L"Transit then null", {L"MultitaskingViewFrame"}));
        ASSERT_NO_FATAL_FAILURE(PassesWith(shell.windows[0], watch, SEVERAL_PASSES));
        shell.app.process.Terminate();
        ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == nullptr; }));
        for (int pass = 1; pass < HOLD_PASSES; ++pass)
            EXPECT_FALSE(WatchFocusOnce(watch)) << "null pass " << pass;
        if (lasting) {
            EXPECT_TRUE(WatchFocusOnce(watch)) << "null pass " << HOLD_PASSES;
        }
        ASSERT_EQ(GetForegroundWindow(), nullptr) << "the case needs the null to last until here";
        EXPECT_EQ(changer.ReceivedText(), lasting ? "2|12|0" : "2|1");
        ASSERT_NO_FATAL_FAILURE(PassesWith(app.window, watch, 1));
        EXPECT_EQ(changer.ReceivedText(), lasting ? "2|12|02|1" : "2|1");
    }
}

} // namespace

// Pass by pass, without the thread: while a frame of the frame host stays in front, each
// pass looks inside it, and evaluates only when the app inside changed; an ordinary
// window that happens to hold an app's window is never looked into.
TEST_F(FocusWatcherTest, AFrameInFrontIsFollowedAsItsAppJoinsAndLeaves)
{
    constexpr int QUIET_PASSES = 5;
    FrameHostProcess host;
    ASSERT_TRUE(host.Start(L"Watched frame", 1));
    const std::wstring appPath = CopyTestApp(L"watched-app", L"WatchedApp.exe");
    ASSERT_FALSE(appPath.empty());
    TestAppCopy plain;
    ASSERT_NO_FATAL_FAILURE(StartCopy(plain, L"plain-holder", L"Plain holder"));
    FramedApp inPlain;
    ASSERT_TRUE(inPlain.Start(appPath, plain.window));
    HWND frame = host.Frame(0);
    FocusWatch watch;

    ASSERT_TRUE(BringToFront(frame));
    EXPECT_TRUE(WatchFocusOnce(watch)) << "a new foreground window is evaluated";
    for (int pass = 0; pass < QUIET_PASSES; ++pass)
        EXPECT_FALSE(WatchFocusOnce(watch)) << "empty frame, pass " << pass;

    FramedApp app;
    ASSERT_TRUE(app.Start(appPath, frame));
    Monitor(ReadMainModulePath(app.Id()));
    ASSERT_EQ(GetForegroundWindow(), frame) << "the case needs the frame to stay in front";
    EXPECT_TRUE(WatchFocusOnce(watch)) << "the app joined the frame";
    EXPECT_EQ(changer.ReceivedText(), "2|1");
    for (int pass = 0; pass < QUIET_PASSES; ++pass)
        EXPECT_FALSE(WatchFocusOnce(watch)) << "the app stays, pass " << pass;

    ASSERT_TRUE(app.End());
    ASSERT_EQ(GetForegroundWindow(), frame) << "the case needs the frame to stay in front";
    EXPECT_TRUE(WatchFocusOnce(watch)) << "the app left the frame";
    EXPECT_EQ(changer.ReceivedText(), "2|12|0");

    // The same app's window in a window of another class counts for nothing.
    ASSERT_TRUE(BringToFront(plain.window));
    EXPECT_TRUE(WatchFocusOnce(watch));
    for (int pass = 0; pass < QUIET_PASSES; ++pass)
        EXPECT_FALSE(WatchFocusOnce(watch)) << "ordinary window, pass " << pass;
    EXPECT_EQ(changer.ReceivedText(), "2|12|0");
    EXPECT_EQ(notify.shown, "+-");
}

namespace {

// A TestApp copy named dwm.exe showing one window of the ghost's class, as the window
// manager shows over a window that stopped answering. The class is written here, not
// taken from the program.
void StartGhost(TestAppCopy& ghost, const std::wstring& folderName)
{
    ghost.startedAs = CopyTestApp(folderName, L"dwm.exe");
    ASSERT_FALSE(ghost.startedAs.empty());
    ASSERT_TRUE(ghost.Start(ghost.startedAs, L"Ghost " + folderName, L"--class Ghost"));
    ghost.path = ReadMainModulePath(ghost.process.Id());
    ASSERT_FALSE(ghost.path.empty());
}

// Longer than the watcher's hold of an empty foreground, with room to spare.
constexpr DWORD LONGER_THAN_THE_HOLD_MS = 2 * HOLD_PASSES * WATCH_INTERVAL_MS;

// Through the watcher's own lookup of the hung window behind a ghost, which finds none
// under Wine (user32 has no such export) and none on Windows for a window of that class
// that the window manager did not make: the ghost is passed through for as long as it
// stays in front, longer than the hold of an empty foreground, over a monitored and over
// an unmonitored application, and back on either nothing is sent.
TEST_F(FocusWatcherTest, AGhostWithNoKnownHungWindowLeavesTheApplicationBeforeInFront)
{
    TestAppCopy ghost;
    TestAppCopy game;
    TestAppCopy other;
    ASSERT_NO_FATAL_FAILURE(StartGhost(ghost, L"ghost-unknown"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(game, L"ghost-game", L"Game under a ghost"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(other, L"ghost-other", L"Other under a ghost"));
    Monitor(game.path);
    PlayUntilThePremiseHolds("the ghost stayed in front for longer than the hold", [&](bool* held) {
        ASSERT_NO_FATAL_FAILURE(RestartWatcherOn(game.window));
        // With the ghost just taken in: true when it stayed in front for the whole
        // stretch; *quiet when the commands stayed these meanwhile.
        auto stayedInFront = [&](const char* received, bool* quiet) {
            bool stayed = true;
            const ULONGLONG inFront = GetTickCount64();
            *quiet = HoldsSince(inFront, LONGER_THAN_THE_HOLD_MS, [&] {
                stayed = stayed && GetForegroundWindow() == ghost.window;
                return changer.ReceivedText() == received;
            });
            return stayed;
        };
        bool quiet = false;
        ASSERT_NO_FATAL_FAILURE(SwitchTo(ghost.window));
        *held = stayedInFront("2|1", &quiet);
        if (!*held) {
            std::printf("the ghost left the front over the monitored application: played again\n");
            return;
        }
        EXPECT_TRUE(quiet) << "over the monitored application: received " << changer.ReceivedText();
        ASSERT_NO_FATAL_FAILURE(SwitchTo(game.window));
        ASSERT_TRUE(WaitForWatcherToCatchUp());
        EXPECT_EQ(changer.ReceivedText(), "2|1") << "back on the monitored application";

        ASSERT_NO_FATAL_FAILURE(SwitchTo(other.window));
        ASSERT_TRUE(WaitForCommands(2));
        ASSERT_NO_FATAL_FAILURE(SwitchTo(ghost.window));
        *held = stayedInFront("2|12|0", &quiet);
        if (!*held) {
            std::printf("the ghost left the front over the unmonitored application: played again\n");
            return;
        }
        EXPECT_TRUE(quiet) << "over the unmonitored application: received " << changer.ReceivedText();
        ASSERT_NO_FATAL_FAILURE(SwitchTo(other.window));
        ASSERT_TRUE(WaitForWatcherToCatchUp());
        EXPECT_EQ(changer.ReceivedText(), "2|12|0") << "back on the unmonitored application";
    });
}

// What the resolver handed to the watcher answers for every ghost.
HWND ghostStandsFor = nullptr;

HWND ResolveGhost(HWND)
{
    return ghostStandsFor;
}

// Shows or hides another process's window, as the system hides a hung window while its
// ghost stands in its place and shows it again once it answers.
void ShowHungWindow(HWND window, bool shown)
{
    ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
    ASSERT_TRUE(PumpUntil([&] { return (IsWindowVisible(window) != FALSE) == shown; }));
}

// Pass by pass, through a resolver handed in: a ghost over a monitored application's
// window, which the system hides meanwhile, is that application, and coming from an
// unmonitored one it switches on; the hung window back in front sends nothing, and the
// application landed in afterwards decides.
TEST_F(FocusWatcherTest, AGhostCountsAsTheHungApplicationItStandsFor)
{
    TestAppCopy ghost;
    TestAppCopy game;
    TestAppCopy other;
    ASSERT_NO_FATAL_FAILURE(StartGhost(ghost, L"ghost-resolved"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(game, L"ghost-hung-game", L"Hung game"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(other, L"ghost-before", L"Before the ghost"));
    Monitor(game.path);
    FocusWatch watch;
    watch.resolveGhost = ResolveGhost;
    ghostStandsFor = game.window;

    ASSERT_NO_FATAL_FAILURE(PassesWith(other.window, watch, 1));
    ASSERT_NO_FATAL_FAILURE(ShowHungWindow(game.window, false));
    ASSERT_NO_FATAL_FAILURE(PassesWith(ghost.window, watch, SEVERAL_PASSES));
    EXPECT_EQ(changer.ReceivedText(), "2|1") << "the ghost over the hung game, from an unmonitored application";

    ASSERT_NO_FATAL_FAILURE(ShowHungWindow(game.window, true));
    ASSERT_NO_FATAL_FAILURE(PassesWith(game.window, watch, SEVERAL_PASSES));
    EXPECT_EQ(changer.ReceivedText(), "2|1") << "the hung game answering again";

    ASSERT_NO_FATAL_FAILURE(PassesWith(other.window, watch, 1));
    EXPECT_EQ(changer.ReceivedText(), "2|12|0");
}

// A game that refuses to be opened is read from the system's record, and its path stands
// only while the window it was read for keeps that owner: behind a ghost that is the
// hung game's window, not the ghost, which the window manager owns. The game stays on
// under its ghost, in each way of refusing.
TEST_F(FocusWatcherTest, AGhostOverARefusingGameKeepsItOn)
{
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << "this system gives no record by id (SystemProcessIdInformation), so a refusing game "
                        "counts as none";
    TestAppCopy ghost;
    TestAppCopy other;
    ASSERT_NO_FATAL_FAILURE(StartGhost(ghost, L"ghost-refusing"));
    ASSERT_NO_FATAL_FAILURE(StartCopy(other, L"ghost-refusing-other", L"Beside the refusing game"));
    for (const RefusingStart& start : REFUSING_STARTS) {
        SCOPED_TRACE(start.what);
        RunningApp game;
        ASSERT_NO_FATAL_FAILURE(StartRefusingCopy(game, start, L"Refusing under a ghost"));
        ClearMonitored();
        Monitor(game.startedFrom);
        sharedState.changerActive = false;
        sharedState.lastForeground = 0;
        changer.received.clear();
        FocusWatch watch;
        watch.resolveGhost = ResolveGhost;
        ghostStandsFor = game.window;

        ASSERT_NO_FATAL_FAILURE(PassesWith(game.window, watch, 1));
        ASSERT_EQ(changer.ReceivedText(), "2|1");
        ASSERT_NO_FATAL_FAILURE(ShowHungWindow(game.window, false));
        ASSERT_NO_FATAL_FAILURE(PassesWith(ghost.window, watch, SEVERAL_PASSES));
        EXPECT_EQ(changer.ReceivedText(), "2|1") << "under its ghost";
        ASSERT_NO_FATAL_FAILURE(ShowHungWindow(game.window, true));
        ASSERT_NO_FATAL_FAILURE(PassesWith(game.window, watch, 1));
        ASSERT_NO_FATAL_FAILURE(PassesWith(other.window, watch, 1));
        EXPECT_EQ(changer.ReceivedText(), "2|12|0");
    }
}

// A ghost over a packaged app's frame: the app inside the hung frame is the application,
// and each pass looks into that frame, not into the ghost, which holds no app window: the
// app staying sends nothing, the app leaving the frame switches off.
TEST_F(FocusWatcherTest, AGhostOverAFrameFollowsTheAppInsideTheHungFrame)
{
    FrameHostProcess host;
    ASSERT_TRUE(host.Start(L"Frame under a ghost", 1));
    TestAppCopy ghost;
    ASSERT_NO_FATAL_FAILURE(StartGhost(ghost, L"ghost-frame"));
    FramedApp app;
    ASSERT_TRUE(app.Start(CopyTestApp(L"ghost-framed-app", L"FramedUnderGhost.exe"), host.Frame(0)));
    Monitor(ReadMainModulePath(app.Id()));
    FocusWatch watch;
    watch.resolveGhost = ResolveGhost;
    ghostStandsFor = host.Frame(0);

    ASSERT_NO_FATAL_FAILURE(PassesWith(ghost.window, watch, SEVERAL_PASSES));
    EXPECT_EQ(changer.ReceivedText(), "2|1") << "the app inside the hung frame";
    ASSERT_TRUE(app.End());
    ASSERT_EQ(GetForegroundWindow(), ghost.window) << "the case needs the ghost to stay in front";
    EXPECT_TRUE(WatchFocusOnce(watch)) << "the app left the hung frame";
    EXPECT_EQ(changer.ReceivedText(), "2|12|0");
    for (int pass = 0; pass < SEVERAL_PASSES; ++pass)
        EXPECT_FALSE(WatchFocusOnce(watch)) << "the empty frame stays, pass " << pass;
}

} // namespace
