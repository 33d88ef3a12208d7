// Starting Focusgate.exe while one runs: the new start brings the running one to the
// front and ends, sending nothing; once the running one's window has gone, a start is an
// ordinary one. Every Focusgate here is a real process beside the stand-in.
#include <windows.h>
#include <gtest/gtest.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Premise.h"
#include "Stage.h"
#include "TestSupport.h"
#include "core/Owners.h"
#include "ui/SingleInstance.h"

namespace {

// A second start that found the running one ends after a lookup or two; one that did not
// waits out HOLDER_WINDOW_WAIT_MS first. The bound tells the two apart, not how fast a
// busy machine starts a process (a few hundred milliseconds here).
constexpr double SECOND_START_BOUND_MS = HOLDER_WINDOW_WAIT_MS;
// Longer than one presence check period, so a check that switches the changer off is seen.
constexpr DWORD LONGER_THAN_A_CHECK_MS = 1500;
constexpr DWORD CHECK_DEADLINE_MS = 3000;

// What a second start leaves of the running one's window, in words.
std::string WhereItIs(HWND dialog)
{
    return std::string(IsIconic(dialog) ? "still minimised" : "restored") + " and " +
           (GetForegroundWindow() == dialog ? "in front" : "not in front");
}

// The outcome every second start must have: over soon with 0, nothing shown.
void ExpectHandedOver(const WatchedStart& start)
{
    std::printf("the second start ended %.0f ms after it was started\n", start.ranMs);
    EXPECT_EQ(start.exitCode, 0u);
    EXPECT_LT(start.ranMs, SECOND_START_BOUND_MS)
        << "the second start ran as long as one that finds no holder's window";
    EXPECT_FALSE(start.windowSeen) << "the second start showed a window";
}

// Every thread of a process held still while this lives: a program that does not
// answer at all, or one whose end has begun but not finished.
class SuspendedProcess {
public:
    explicit SuspendedProcess(DWORD processId)
    {
        const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
            if (entry.th32OwnerProcessID != processId)
                continue;
            UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
            if (thread && SuspendThread(thread.Get()) != static_cast<DWORD>(-1))
                threads.push_back(std::move(thread));
        }
    }
    ~SuspendedProcess() { Resume(); }
    SuspendedProcess(const SuspendedProcess&) = delete;
    SuspendedProcess& operator=(const SuspendedProcess&) = delete;

    bool Any() const { return !threads.empty(); }
    void Resume()
    {
        for (const UniqueHandle& thread : threads)
            ResumeThread(thread.Get());
        threads.clear();
    }

private:
    std::vector<UniqueHandle> threads;
};

// Asks for the name and lets it go at once: true when no one held it.
bool NameIsFree()
{
    HANDLE probe = CreateMutexW(nullptr, FALSE, INSTANCE_NAME);
    const bool created = probe && GetLastError() != ERROR_ALREADY_EXISTS;
    const UniqueHandle owner(probe);
    return created;
}

bool Answers(HWND window)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 200, &result) != 0;
}

// The running one already switched the changer off at its start, and what is in front
// before the second start is no monitored application: bringing Focusgate's window
// forward changes nothing the changer should hear, so it hears nothing at all.
// Other.exe and Focusgate beside the stand-in, Focusgate's window minimised when asked,
// and Other.exe in front: a running Focusgate that something must bring forward.
void StageFocusgateBehindAnApp(Stage& stage, bool minimised)
{
    ASSERT_TRUE(stage.StartApps({L"Other.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    const HWND dialog = stage.Dialog();
    if (minimised) {
        ShowWindow(dialog, SW_MINIMIZE);
        ASSERT_TRUE(PumpUntil([&] { return IsIconic(dialog) != FALSE; }));
    }
    ASSERT_TRUE(BringToFront(stage.Window(L"Other.exe")));
}

TEST(SecondStart, BringsTheRunningOneToTheFrontAndEndsSendingNothing)
{
    enum class Front { Own, Other, Minimised };
    const struct {
        const char* name;
        Front front;
    } cases[] = {
        {"its own window in front", Front::Own},
        {"another application in front", Front::Other},
        {"its window minimised, another application in front", Front::Minimised},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
        ASSERT_TRUE(stage.StartBesideChanger());
        ASSERT_TRUE(stage.Monitor(L"Game.exe"));
        const HWND dialog = stage.Dialog();
        if (c.front == Front::Minimised) {
            ShowWindow(dialog, SW_MINIMIZE);
            ASSERT_TRUE(PumpUntil([&] { return IsIconic(dialog) != FALSE; }));
        }
        ASSERT_TRUE(BringToFront(c.front == Front::Own ? dialog : stage.Window(L"Other.exe")));
        const std::string before = stage.Received();
        ASSERT_EQ(before, "2|0");

        const ULONGLONG startedAt = GetTickCount64();
        WatchedStart second;
        ASSERT_TRUE(StartAndWatchToTheEnd(second)) << "the second start did not end";
        ExpectHandedOver(second);
        EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == dialog && !IsIconic(dialog); }))
            << "the running one is " << WhereItIs(dialog);
        EXPECT_TRUE(HoldsSince(startedAt, QUIET_PERIOD_MS, [&] { return stage.Received() == before; }))
            << "received " << stage.Received();
        EXPECT_EQ(FocusgateWindows(), std::vector<HWND>{dialog});
    }
}

// A Focusgate run as administrator takes no restore or activation from a start with
// fewer rights, only the message its window lets in, on which it comes forward by
// itself: posted here alone, so that only the running one's own answer can restore it.
TEST(SecondStart, TheRunningOneComesForwardByItselfOnTheMessageOfAStart)
{
    const UINT comeForward = RegisterComeForwardMessage();
    ASSERT_NE(comeForward, 0u);
    const struct {
        const char* name;
        bool minimised;
    } cases[] = {
        {"its window minimised", true},
        {"its window shown behind another application", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        ASSERT_NO_FATAL_FAILURE(StageFocusgateBehindAnApp(stage, c.minimised));
        const HWND dialog = stage.Dialog();

        ASSERT_TRUE(PostMessageW(dialog, comeForward, 0, 0));
        EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == dialog && !IsIconic(dialog); }))
            << "the running one is " << WhereItIs(dialog);
        EXPECT_EQ(stage.Received(), "2|0");
    }
}

// A second Focusgate running beside the first would switch a restarted voice changer
// off while the first kept a monitored application in front; with no rival, it stays on.
TEST(SecondStart, TheRunningOneGoesOnSwitchingAfterwards)
{
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    const HWND dialog = stage.Dialog();
    ASSERT_TRUE(BringToFront(dialog));
    WatchedStart second;
    ASSERT_TRUE(StartAndWatchToTheEnd(second)) << "the second start did not end";
    ExpectHandedOver(second);

    ASSERT_TRUE(BringToFront(stage.Window(L"Game.exe")));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2));
    EXPECT_EQ(stage.Received(), "2|0 2|1");

    // A new stand-in logs afresh; the warning shows that a check saw the old one gone,
    // and its end that a check found the new one, taken to be on.
    stage.changer.Stop();
    ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog); }, CHECK_DEADLINE_MS));
    ASSERT_TRUE(stage.StartChanger());
    ASSERT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }, CHECK_DEADLINE_MS));
    EXPECT_TRUE(HoldsFor([&] { return stage.Received().empty(); }, LONGER_THAN_A_CHECK_MS))
        << "the restarted voice changer received " << stage.Received();
}

// The name goes with the window, not with the process: a start while the old process
// is still ending (held there) is an ordinary one, as is a start after it has ended.
TEST(SecondStart, OnceTheWindowHasGoneAStartShowsItsOwnWindow)
{
    const struct {
        const char* name;
        bool oldProcessStillEnding;
    } cases[] = {
        {"right after the old window was destroyed, its process still ending", true},
        {"after the old process ended", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayUntilThePremiseHolds(
            "the old process was held still while it ran, after it let go of the name",
            [&](bool* held, std::string* seen) {
                Stage old;
                ASSERT_TRUE(old.StartFocusgate());
                const HWND oldDialog = old.Dialog();
                ChildProcess& oldProcess = old.focusgate.Process();
                PostMessageW(oldDialog, WM_CLOSE, 0, 0);
                // The name is let go inside WM_DESTROY, before the 100 ms pause and the
                // end, and the window is destroyed only once WM_DESTROY has returned: a
                // destroyed window whose name is still held is a claim that outlived it.
                bool heldAfterDestroyed = false;
                bool ranWhenFree = false;
                ASSERT_TRUE(PumpUntil([&] {
                    const bool destroyed = !IsWindow(oldDialog);
                    const bool free = NameIsFree();
                    heldAfterDestroyed = heldAfterDestroyed || (destroyed && !free);
                    ranWhenFree = free && oldProcess.Running();
                    return !IsWindowVisible(oldDialog) && free;
                })) << "the old Focusgate never let go of the name";
                ASSERT_FALSE(heldAfterDestroyed) << "the name was still held after the old window was destroyed: "
                                                    "the claim is not given up in WM_DESTROY";
                std::unique_ptr<SuspendedProcess> ending;
                if (c.oldProcessStillEnding) {
                    ending = std::make_unique<SuspendedProcess>(oldProcess.Id());
                    *held = ranWhenFree && ending->Any() && oldProcess.Running();
                    if (!ranWhenFree)
                        *seen = "the name free only once the old process had ended: the claim outlived the "
                                "window, or this test was not scheduled during the 100 ms shutdown pause";
                    else if (!*held)
                        *seen = "the old process ended while its threads were being held still";
                } else {
                    DWORD exitCode = 1;
                    ASSERT_TRUE(oldProcess.WaitForExit(DEFAULT_DEADLINE_MS, &exitCode));
                    ASSERT_EQ(exitCode, 0u);
                    *held = true;
                }
                if (!*held)
                    return;

                FocusgateProcess next;
                EXPECT_TRUE(next.Start()) << "the new start showed no window";
                if (c.oldProcessStillEnding) {
                    EXPECT_TRUE(oldProcess.Running()) << "the old process ended before the new window showed";
                }
                ending.reset();
                DWORD exitCode = 1;
                EXPECT_TRUE(oldProcess.WaitForExit(DEFAULT_DEADLINE_MS, &exitCode));
                EXPECT_EQ(exitCode, 0u);
                EXPECT_TRUE(IsWindowVisible(next.Dialog()));
                // An ordinary start claims the name; one that waited out a holder goes on without it.
                EXPECT_FALSE(NameIsFree()) << "the new start does not hold the name";
            });
    }
}

// A double-click that launches twice: whichever claims the name first shows its window,
// the other brings it forward and ends.
TEST(SecondStart, TwoStartsAtTheSameMomentEndWithOneWindow)
{
    PlayUntilThePremiseHolds("the second started before the first showed a window", [](bool* held, std::string* seen) {
        ChildProcess first;
        ChildProcess second;
        ASSERT_TRUE(first.Start(BuiltProgram(L"Focusgate.exe"), L""));
        ASSERT_TRUE(second.Start(BuiltProgram(L"Focusgate.exe"), L""));
        *held = WaitForProcessWindow(first.Id(), FOCUSGATE_CAPTION, 0) == nullptr;
        if (!*held) {
            *seen = "the first start's window already showed once the second had started";
            return;
        }

        ChildProcess* ended = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            ended = !first.Running() ? &first : !second.Running() ? &second : nullptr;
            return ended != nullptr;
        })) << "neither start ended";
        DWORD exitCode = 1;
        ASSERT_TRUE(ended->WaitForExit(0, &exitCode));
        EXPECT_EQ(exitCode, 0u);
        ChildProcess& running = ended == &first ? second : first;
        const HWND dialog = WaitForStartedWindow(running, FOCUSGATE_CAPTION);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(dialog) != FALSE; }));
        EXPECT_TRUE(HoldsFor([&] { return FocusgateWindows() == std::vector<HWND>{dialog}; }, QUIET_PERIOD_MS))
            << FocusgateWindows().size() << " Focusgate windows";
        EXPECT_TRUE(running.Running());
    });
}

// A running Focusgate that does not answer at all, shown or minimised: the new start
// neither waits on it nor starts a rival beside it, and the running one comes forward,
// restored, once it answers again. Minimised once more while it still hangs, after
// the start's own restore and activation: it handles what was sent to it before what
// was posted, so only the message the start posted can still bring it back.
TEST(SecondStart, AHungRunningOneDoesNotHangTheNewStart)
{
    const struct {
        const char* name;
        bool minimised;
        bool minimisedAgain; // after the start, before it answers again
    } cases[] = {
        {"its window shown, another application in front", false, false},
        {"its window minimised, another application in front", true, false},
        {"its window minimised, and again after the start while it still hangs", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        ASSERT_NO_FATAL_FAILURE(StageFocusgateBehindAnApp(stage, c.minimised));
        const HWND dialog = stage.Dialog();
        SuspendedProcess hung(stage.focusgate.Process().Id());
        ASSERT_TRUE(hung.Any());
        ASSERT_FALSE(Answers(dialog)) << "the running one still answers";

        WatchedStart second;
        ASSERT_TRUE(StartAndWatchToTheEnd(second)) << "the second start hung with the running one";
        ExpectHandedOver(second);
        EXPECT_EQ(FocusgateWindows(), std::vector<HWND>{dialog});
        if (c.minimisedAgain)
            ASSERT_TRUE(ShowWindowAsync(dialog, SW_MINIMIZE)); // the synchronous call would wait for it

        hung.Resume();
        EXPECT_TRUE(PumpUntil([&] { return Answers(dialog); }));
        EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == dialog && !IsIconic(dialog); }))
            << "once it answered again, the running one is " << WhereItIs(dialog);
        EXPECT_TRUE(stage.focusgate.Process().Running());
        EXPECT_EQ(stage.Received(), "2|0");
    }
}

// The name taken by a program that is no Focusgate: a start waits for a holder's window
// for HOLDER_WINDOW_WAIT_MS, then starts as usual; a start after that finds the new
// window, so there is still one Focusgate.
struct Squatter {
    const char* name;
    std::function<HANDLE()> take;
};

void PrintTo(const Squatter& squatter, std::ostream* out)
{
    *out << squatter.name;
}

class NameTakenByAnother : public testing::TestWithParam<Squatter> {};

TEST_P(NameTakenByAnother, DelaysTheStartButDoesNotStopIt)
{
    const UniqueHandle squatter(GetParam().take());
    ASSERT_TRUE(squatter) << "the name could not be taken";

    const Stopwatch watch;
    ChildProcess focusgate;
    ASSERT_TRUE(focusgate.Start(BuiltProgram(L"Focusgate.exe"), L""));
    const HWND dialog =
        WaitForProcessWindow(focusgate.Id(), FOCUSGATE_CAPTION, HOLDER_WINDOW_WAIT_MS + DEFAULT_DEADLINE_MS);
    ASSERT_NE(dialog, nullptr) << "Focusgate never started";
    const double shownMs = watch.ElapsedMs();
    std::printf("window shown %.0f ms after the start\n", shownMs);
    EXPECT_GE(shownMs, HOLDER_WINDOW_WAIT_MS) << "the start did not see the name held";
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(dialog) != FALSE; }));

    WatchedStart second;
    ASSERT_TRUE(StartAndWatchToTheEnd(second)) << "the second start did not end";
    ExpectHandedOver(second);
    EXPECT_EQ(FocusgateWindows(), std::vector<HWND>{dialog});
}

// A mutex with an empty DACL: nobody may open it, as an elevated Focusgate's name
// looks to a start with ordinary rights.
HANDLE TakeNameNoneMayOpen()
{
    static ACL acl;
    static SECURITY_DESCRIPTOR descriptor;
    InitializeAcl(&acl, sizeof acl, ACL_REVISION);
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    return CreateMutexW(&attributes, FALSE, INSTANCE_NAME);
}

INSTANTIATE_TEST_SUITE_P(Squatters, NameTakenByAnother,
                         testing::Values(Squatter{"AMutex", [] { return CreateMutexW(nullptr, FALSE, INSTANCE_NAME); }},
                                         Squatter{"AMutexNoneMayOpen", TakeNameNoneMayOpen},
                                         Squatter{"AnEvent",
                                                  [] { return CreateEventW(nullptr, TRUE, FALSE, INSTANCE_NAME); }}),
                         [](const testing::TestParamInfo<Squatter>& info) { return std::string(info.param.name); });

// What an elevated start does to an ordinary one, tried here between two of equal
// rights: the request to close ends the running one with 0 and frees the name.
TEST(SecondStart, AskingTheRunningOneToCloseEndsItAndFreesTheName)
{
    Stage stage;
    ASSERT_TRUE(stage.StartFocusgate());
    const HWND dialog = stage.Dialog();
    EXPECT_EQ(FindHolderWindow(), dialog);

    EXPECT_TRUE(CloseHolder(dialog, TAKE_OVER_WAIT_MS));
    DWORD exitCode = 1;
    ASSERT_TRUE(stage.focusgate.Process().WaitForExit(0, &exitCode)) << "still running";
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(FindHolderWindow(), nullptr);
    FocusgateProcess next;
    EXPECT_TRUE(next.Start()) << "the start after the close showed no window";
}

} // namespace
