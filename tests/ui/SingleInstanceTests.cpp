// What a start decides from what it sees of another Focusgate, the claim on the
// session's name read against real kernel objects that this process holds, an elevated
// start's take-over, and what a start and the main window do so that one run as
// administrator can be brought forward: played by this process beside real
// Focusgate.exe starts, and, where the platform gives a program a limited token unless
// it asks for more, by a really elevated start of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "ChildProcess.h"
#include "FocusgateWindow.h"
#include "InProcessDialog.h"
#include "TestApps.h"
#include "Waiting.h"
#include "core/Owners.h"
#include "ui/SingleInstance.h"

namespace {

TEST(StartDecision, FollowsWhatTheStartCanSee)
{
    using enum NameClaim;
    using enum Elevation;
    using enum StartAction;
    const struct {
        const char* name;
        StartView view; // claim, holder window, wait over, ours, holder's
        StartAction action;
    } cases[] = {
        {"no other", {Ours, false, false, Ordinary, Unknown}, StartAsUsual},
        {"no other, this start elevated", {Ours, false, false, Elevated, Unknown}, StartAsUsual},
        {"held, its window not shown yet", {Held, false, false, Ordinary, Unknown}, WaitForHolderWindow},
        {"held by something that never shows a window", {Held, false, true, Ordinary, Unknown}, StartAsUsual},
        {"out of reach, no window shown yet", {Denied, false, false, Ordinary, Unknown}, WaitForHolderWindow},
        {"out of reach and no window for the whole wait", {Denied, false, true, Ordinary, Unknown}, StartAsUsual},
        {"another of the same rights", {Held, true, false, Ordinary, Ordinary}, BringHolderForward},
        {"another of the same rights, both elevated", {Held, true, false, Elevated, Elevated}, BringHolderForward},
        {"another elevated: its name may not be opened", {Denied, true, false, Ordinary, Unknown}, BringHolderForward},
        {"its window shows only once the wait ran out", {Held, true, true, Ordinary, Ordinary}, BringHolderForward},
        {"this start elevated, the other ordinary", {Held, true, false, Elevated, Ordinary}, TakeOver},
        {"this start elevated, the other's rights unread", {Held, true, false, Elevated, Unknown}, BringHolderForward},
        {"another elevated whose name this start opened", {Held, true, false, Ordinary, Elevated}, BringHolderForward},
        {"this start's own rights unread", {Held, true, false, Unknown, Ordinary}, BringHolderForward},
        // Another user's Focusgate in this session, as a start with an administrator's
        // password typed in sees it: neither its name nor its process opens.
        {"this start elevated, another user's beside it", {Denied, true, false, Elevated, Unknown}, TakeOver},
        {"this start elevated, another user's window only once the wait ran out",
         {Denied, true, true, Elevated, Unknown},
         TakeOver},
        {"this start elevated, out of reach, no window shown yet",
         {Denied, false, false, Elevated, Unknown},
         WaitForHolderWindow},
        {"this start elevated, out of reach, no window for the whole wait",
         {Denied, false, true, Elevated, Unknown},
         StartAsUsual},
        {"this start elevated, out of reach, yet its rights read elevated",
         {Denied, true, false, Elevated, Elevated},
         BringHolderForward},
        {"this start elevated, out of reach, yet its rights read ordinary",
         {Denied, true, false, Elevated, Ordinary},
         BringHolderForward},
        {"out of reach, this start's own rights unread too",
         {Denied, true, false, Unknown, Unknown},
         BringHolderForward},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideStart(c.view), c.action) << c.name;
}

// A security descriptor whose DACL is empty: nobody may open the object, not even its creator.
class NoAccess {
public:
    NoAccess()
    {
        InitializeAcl(&acl, sizeof acl, ACL_REVISION);
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE);
        attributes.lpSecurityDescriptor = &descriptor;
    }
    NoAccess(const NoAccess&) = delete;
    NoAccess& operator=(const NoAccess&) = delete;
    SECURITY_ATTRIBUTES* Attributes() { return &attributes; }

private:
    ACL acl{};
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// This process's own token: what the platform gives a program that asks for nothing.
TOKEN_ELEVATION_TYPE ThisProcessElevationType()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return TOKEN_ELEVATION_TYPE{}; // 0: none of the three
    const UniqueHandle tokenOwner(token);
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    return GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) ? type : TOKEN_ELEVATION_TYPE{};
}

const char* ElevationTypeName(TOKEN_ELEVATION_TYPE type)
{
    switch (type) {
    case TokenElevationTypeDefault:
        return "Default";
    case TokenElevationTypeFull:
        return "Full";
    case TokenElevationTypeLimited:
        return "Limited";
    }
    return "unreadable";
}

class InstanceNameTest : public testing::Test {
protected:
    void TearDown() override { ReleaseInstanceName(); }

    // A start of Focusgate.exe finds the running one behind this window and ends with 0,
    // showing no window of its own.
    static void ExpectTheNextStartHandsOverTo(HWND running)
    {
        WatchedStart next;
        ASSERT_TRUE(StartAndWatchToTheEnd(next))
            << (next.windowSeen ? "the next start found the name free and opened a second Focusgate"
                                : "the next start did not end");
        EXPECT_EQ(next.exitCode, 0u);
        EXPECT_FALSE(next.windowSeen) << "the next start showed a window";
        EXPECT_EQ(FocusgateWindows(), std::vector<HWND>{running});
    }
};

// Another holder is played by a handle of this process: the name is the same object
// whoever holds it. Once that holder lets go, the name must be free for the next start.
TEST_F(InstanceNameTest, ClaimSaysWhatHoldsTheNameAndLetsItGoWithTheHolder)
{
    NoAccess noAccess;
    const struct {
        const char* name;
        std::function<HANDLE()> hold;
        NameClaim claim;
    } cases[] = {
        {"nothing", [] { return HANDLE{}; }, NameClaim::Ours},
        {"another's mutex", [] { return CreateMutexW(nullptr, FALSE, INSTANCE_NAME); }, NameClaim::Held},
        {"a mutex this process may not open", [&] { return CreateMutexW(noAccess.Attributes(), FALSE, INSTANCE_NAME); },
         NameClaim::Denied},
        {"an event by the same name", [] { return CreateEventW(nullptr, TRUE, FALSE, INSTANCE_NAME); },
         NameClaim::Held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueHandle holder(c.hold());
        ASSERT_EQ(static_cast<bool>(holder), c.claim != NameClaim::Ours) << "the holder was not set up";
        EXPECT_EQ(ClaimInstanceName(), c.claim);
        holder.Reset();
        EXPECT_EQ(ClaimInstanceName(), NameClaim::Ours) << "the name outlived its holder";
        ReleaseInstanceName();
    }
}

TEST_F(InstanceNameTest, ClaimedNameIsHeldUntilReleased)
{
    ASSERT_EQ(ClaimInstanceName(), NameClaim::Ours);
    {
        const UniqueHandle other(CreateMutexW(nullptr, FALSE, INSTANCE_NAME));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a second start would not see it";
    }
    ReleaseInstanceName();
    const UniqueHandle next(CreateMutexW(nullptr, FALSE, INSTANCE_NAME));
    ASSERT_TRUE(next);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "still held after the release";
}

// Where every process gets the same token (Wine 8: all elevated) the take-over never
// runs by itself: this process reads itself as the elevated start and every other
// Focusgate as an ordinary one, through the seam both of the start's readings take.
Elevation ElevatedHereOrdinaryElsewhere(DWORD processId)
{
    return processId == GetCurrentProcessId() ? Elevation::Elevated : Elevation::Ordinary;
}

// Any of the program's seams put back as it was on scope exit.
template <typename Seam>
class SeamReplaced {
public:
    SeamReplaced(Seam& replaced, Seam with) : seam(replaced), saved(replaced) { seam = with; }
    ~SeamReplaced() { seam = saved; }
    SeamReplaced(const SeamReplaced&) = delete;
    SeamReplaced& operator=(const SeamReplaced&) = delete;

private:
    Seam& seam;
    Seam saved;
};

// The elevated start closes the ordinary Focusgate and starts in its place, as wWinMain
// does after the claim; it must then hold the name, or the next start opens a rival
// beside it instead of handing over.
TEST_F(InstanceNameTest, AnElevatedStartThatTookOverIsTheOneTheNextStartHandsOverTo)
{
    FocusgateProcess ordinary;
    ASSERT_TRUE(ordinary.Start()) << "the ordinary Focusgate showed no window";
    {
        const SeamReplaced<ElevationReader> elevated(elevationReader, ElevatedHereOrdinaryElsewhere);
        ASSERT_TRUE(ClaimInstanceOrHandOver()) << "the elevated start handed over instead of taking over";
    }
    DWORD exitCode = 1;
    ASSERT_TRUE(ordinary.Process().WaitForExit(0, &exitCode)) << "the ordinary Focusgate still runs";
    EXPECT_EQ(exitCode, 0u);

    InProcessDialog elevatedOne;
    ASSERT_TRUE(elevatedOne.Create());
    ASSERT_NO_FATAL_FAILURE(ExpectTheNextStartHandsOverTo(elevatedOne.Get()));
}

// Another user's Focusgate as an elevated start with an administrator's password meets
// it: its name cannot be opened, which the claim's seam plays (Denied where the real
// claim finds it Held), and its process not even to wait for it, which a real descriptor
// makes so; its rights then read Unknown to the real reader, which reads this process as
// elevated only. The start must close it and take its place, not start beside it.
NameClaim DeniedWhereHeld()
{
    const NameClaim claim = ClaimInstanceName();
    return claim == NameClaim::Held ? NameClaim::Denied : claim;
}

Elevation ElevatedHereReadElsewhere(DWORD processId)
{
    return processId == GetCurrentProcessId() ? Elevation::Elevated : ProcessElevation(processId);
}

// Wine grants a process's owner SYNCHRONIZE whatever its list says: another owner, and nothing granted.
constexpr wchar_t GRANTS_NOTHING[] = L"O:SYD:P";

TEST_F(InstanceNameTest, AnElevatedStartTakesOverFromAnotherUsersFocusgateThatCannotBeOpened)
{
    FocusgateProcess another;
    ASSERT_TRUE(another.StartWithDescriptor(GRANTS_NOTHING)) << "the other Focusgate showed no window";
    SetLastError(ERROR_SUCCESS);
    const UniqueHandle opened(OpenProcess(SYNCHRONIZE, FALSE, another.Process().Id()));
    ASSERT_FALSE(opened) << "the other Focusgate can be waited for: the case needs one that refuses";
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(ProcessElevation(another.Process().Id()), Elevation::Unknown);
    {
        const SeamReplaced<ElevationReader> elevated(elevationReader, ElevatedHereReadElsewhere);
        const SeamReplaced<NameClaimer> denied(nameClaimer, DeniedWhereHeld);
        ASSERT_TRUE(ClaimInstanceOrHandOver()) << "the elevated start brought the other forward instead of taking over";
    }
    EXPECT_FALSE(IsWindow(another.Dialog())) << "the take-over went on while the other's window was still there";
    DWORD exitCode = 1;
    ASSERT_TRUE(another.Process().WaitForExit(DEFAULT_DEADLINE_MS, &exitCode)) << "the other Focusgate still runs";
    EXPECT_EQ(exitCode, 0u);

    InProcessDialog elevatedOne;
    ASSERT_TRUE(elevatedOne.Create());
    ASSERT_NO_FATAL_FAILURE(ExpectTheNextStartHandsOverTo(elevatedOne.Get()));
}

// What a second start gave the running one, recorded in place of AllowSetForegroundWindow.
struct ForegroundGrant {
    DWORD processId = 0;
    bool holderStillMinimised = false; // through a quiet period from the moment it was given
};
ForegroundGrant grant;
HWND minimisedHolder = nullptr;

BOOL WINAPI RecordGrant(DWORD processId)
{
    grant.processId = processId;
    // Whatever had asked the holder forward before this call restores it within that time.
    grant.holderStillMinimised = HoldsFor([] { return IsIconic(minimisedHolder) != FALSE; }, QUIET_PERIOD_MS);
    return TRUE;
}

// On Windows a process may take the foreground only once the process in front lets it:
// a second start gives that right to the running one's process before it asks it forward,
// or the running one's own activation may come first and be refused. Wine refuses no
// one, so the call is what can be seen.
TEST_F(InstanceNameTest, ASecondStartLetsTheRunningOneTakeTheForegroundBeforeAskingItForward)
{
    FocusgateProcess running;
    ASSERT_TRUE(running.Start()) << "the running Focusgate showed no window";
    RunningApp other;
    ASSERT_TRUE(other.Start(BuiltProgram(L"TestApp.exe"), L"In front of a minimised Focusgate"));
    ShowWindow(running.Dialog(), SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(running.Dialog()) != FALSE; }));
    ASSERT_TRUE(BringToFront(other.window));
    grant = ForegroundGrant{};
    minimisedHolder = running.Dialog();
    {
        const SeamReplaced<ForegroundGranter> recorded(foregroundGranter, RecordGrant);
        EXPECT_FALSE(ClaimInstanceOrHandOver()) << "the start went on beside the running one";
    }
    EXPECT_EQ(grant.processId, running.Process().Id()) << "the right went to another process, or to none";
    EXPECT_TRUE(grant.holderStillMinimised) << "the running one was asked forward before it was given the right";
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == running.Dialog() && !IsIconic(running.Dialog()); }))
        << "the running one did not come forward";
}

// What the main window asked of its message filter, recorded in place of
// ChangeWindowMessageFilterEx.
struct FilterChange {
    HWND window;
    UINT message;
    DWORD action;
};
std::vector<FilterChange> filterChanges;

BOOL WINAPI RecordFilterChange(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT)
{
    filterChanges.push_back({window, message, action});
    return TRUE;
}

// A Focusgate run as administrator takes from a start with fewer rights only what its
// window's filter lets in; Wine's filter lets everything in, whatever it is told. The
// message let in must be the one the window answers by coming forward.
TEST(ComingForward, TheWindowLetsTheMessageOfASecondStartThroughItsFilterAndAnswersIt)
{
    const UINT comeForward = RegisterComeForwardMessage();
    ASSERT_NE(comeForward, 0u);
    filterChanges.clear();
    const SeamReplaced<MessageFilterChanger> recorded(messageFilterChanger, RecordFilterChange);
    InProcessDialog dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_TRUE(std::any_of(filterChanges.begin(), filterChanges.end(),
                            [&](const FilterChange& change) {
                                return change.window == dialog.Get() && change.message == comeForward &&
                                       change.action == MSGFLT_ALLOW;
                            }))
        << filterChanges.size() << " changes of the filter, none letting the message into the main window";

    RunningApp other;
    ASSERT_TRUE(other.Start(BuiltProgram(L"TestApp.exe"), L"In front of a minimised dialog"));
    ShowWindow(dialog.Get(), SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(dialog.Get()) != FALSE; }));
    ASSERT_TRUE(BringToFront(other.window));
    ASSERT_TRUE(PostMessageW(dialog.Get(), comeForward, 0, 0));
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == dialog.Get() && !IsIconic(dialog.Get()); }))
        << "the dialog did not come forward on the message";
}

// The elevated start really elevated, the one before it and the one after ordinary: the
// take-over and the hand-over as a user who starts Focusgate "as administrator" meets
// them. Its manifest asks for administrator's rights, and the shell starts it so.
TEST_F(InstanceNameTest, AnElevatedStartTakesOverFromAnOrdinaryOneAndTheNextOrdinaryStartHandsOverToIt)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "Windows asks the user before it starts a program elevated; the take-over is played "
                        "through the seam (AnElevatedStartThatTookOverIsTheOneTheNextStartHandsOverTo)";
    if (const TOKEN_ELEVATION_TYPE type = ThisProcessElevationType(); type != TokenElevationTypeLimited)
        GTEST_SKIP() << "this Wine gives this process a token of type " << ElevationTypeName(type)
                     << ", not a limited one: no start here is ordinary, and the take-over is played through the "
                        "seam (AnElevatedStartThatTookOverIsTheOneTheNextStartHandsOverTo)";
    FocusgateProcess ordinary;
    ASSERT_TRUE(ordinary.Start()) << "the ordinary Focusgate showed no window";
    ASSERT_EQ(ProcessElevation(ordinary.Process().Id()), Elevation::Ordinary) << "the first start is not ordinary";

    FocusgateProcess elevated;
    ASSERT_TRUE(elevated.StartElevatedFrom(BuiltProgram(L"ElevatedFocusgate.exe")))
        << "the elevated start showed no window";
    ASSERT_EQ(ProcessElevation(elevated.Process().Id()), Elevation::Elevated) << "the shell started it unelevated";
    // It shows its window only once the ordinary one has ended, or its wait ran out.
    DWORD exitCode = 1;
    ASSERT_TRUE(ordinary.Process().WaitForExit(0, &exitCode)) << "the ordinary Focusgate still runs";
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(FocusgateWindows(), std::vector<HWND>{elevated.Dialog()});

    // This process is the next ordinary start, in its own rights: another application is
    // in front, and the start brings the elevated Focusgate there instead of starting.
    RunningApp other;
    ASSERT_TRUE(other.Start(BuiltProgram(L"TestApp.exe"), L"In front before the next start"));
    ASSERT_TRUE(BringToFront(other.window));
    EXPECT_FALSE(ClaimInstanceOrHandOver()) << "an ordinary start went on beside the elevated Focusgate";
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == elevated.Dialog(); }))
        << "the elevated Focusgate was not brought to the front";

    ASSERT_NO_FATAL_FAILURE(ExpectTheNextStartHandsOverTo(elevated.Dialog()));
}

TEST(ProcessElevation, ReadsThisProcessToken)
{
    const Elevation elevation = ProcessElevation(GetCurrentProcessId());
    const TOKEN_ELEVATION_TYPE type = ThisProcessElevationType();
    std::printf("this process's token: %s, of type %s\n",
                elevation == Elevation::Elevated   ? "elevated"
                : elevation == Elevation::Ordinary ? "not elevated"
                                                   : "unreadable",
                ElevationTypeName(type));
    EXPECT_NE(elevation, Elevation::Unknown);
    // The type is the platform's answer, read apart from the elevation it implies.
    if (type == TokenElevationTypeLimited) {
        EXPECT_EQ(elevation, Elevation::Ordinary) << "a limited token read as elevated";
    } else if (RunningUnderWine()) {
        EXPECT_EQ(elevation, Elevation::Elevated)
            << "a Wine that gives no limited token gives every process a full one";
    }
    EXPECT_EQ(ProcessElevation(0), Elevation::Unknown) << "no process to read";
}

} // namespace
