// Applications whose processes are harder to read, seen from outside: one that admits
// others only with limited query access, as an elevated program does, one that refuses
// to be opened at all, as a game under some anti-cheat does, and one started through
// another letter case of its path.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Stage.h"
#include "TestSupport.h"
#include "core/Owners.h"

namespace {

TEST(ProcessReading, ARestrictedAppIsListedAddedAndSwitched)
{
    Stage stage;
    const RunningApp* game = stage.StartRestrictedApp(L"Elevated.exe");
    ASSERT_TRUE(game);
    ASSERT_TRUE(stage.StartApps({L"Other.exe"}));
    // The case this test is for: reading the process's memory is refused.
    SetLastError(0);
    UniqueHandle refused(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, game->process.Id()));
    ASSERT_FALSE(refused);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    ASSERT_TRUE(stage.StartBesideChanger());
    EXPECT_EQ(CountItems(stage.Dialog(), L"Elevated.exe"), 1u);
    ASSERT_TRUE(stage.MonitorAndSwitchTo(L"Elevated.exe"));
    ASSERT_TRUE(BringToFront(stage.Window(L"Other.exe")));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(3));
    EXPECT_EQ(stage.Received(), "2|0 2|1 2|0");
}

constexpr char NO_RECORD[] = "this system gives no record by id (SystemProcessIdInformation), so a refusing app "
                             "is left out: see WithoutTheRecordARefusingAppIsLeftOutAndCountsAsNone";

// Listed once, added, then on with it in front and off with the other: the scene after
// Focusgate's start-up "2|0".
void ListAddAndSwitch(Stage& stage, const std::wstring& name, HWND refusing, HWND other)
{
    EXPECT_EQ(CountItems(stage.Dialog(), name), 1u);
    ASSERT_TRUE(stage.Monitor(name));
    ASSERT_TRUE(BringToFront(refusing));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2));
    ASSERT_TRUE(BringToFront(other));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(3));
    EXPECT_EQ(stage.Received(), "2|0 2|1 2|0");
}

// Refusing.exe, whose descriptor lets no one open it, beside Other.exe, then the stand-in
// and Focusgate. The refusal is checked first, so no case passes on a program that could
// be opened.
void StageARefusingGame(Stage& stage, const RunningApp*& game)
{
    game = stage.StartRefusingApp(L"Refusing.exe");
    ASSERT_TRUE(game);
    ASSERT_TRUE(stage.StartApps({L"Other.exe"}));
    ASSERT_EQ(LimitedQueryError(game->process.Id()), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(stage.StartBesideChanger());
}

TEST(ProcessReading, ARefusingAppIsListedAddedAndSwitched)
{
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << NO_RECORD;
    Stage stage;
    const RunningApp* game = nullptr;
    ASSERT_NO_FATAL_FAILURE(StageARefusingGame(stage, game));
    ListAddAndSwitch(stage, L"Refusing.exe", game->window, stage.Window(L"Other.exe"));
}

// On Windows the record answers for the processes of other accounts in the user's session
// too, which refuse a program of ordinary rights as these copies do: a process read from it
// is listed only while it shows a window the user can be in. All run beside the game.
TEST(ProcessReading, ARefusingProcessIsListedOnlyWithAWindowTheUserCanBeIn)
{
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << NO_RECORD;
    const struct {
        const char* what;
        const wchar_t* name;
        const wchar_t* arguments;
    } leftOut[] = {
        {"no visible window, as the system's logon process", L"winlogon.exe", L"--hidden --refuse"},
        {"only a window of the shell's switcher class", L"Switcher.exe", L"--class MultitaskingViewFrame --refuse"},
        {"a panel of Windows", L"ShellHost.exe", L"--refuse"},
        {"only a ghost window that stands for no hung window", L"dwm.exe", L"--class Ghost --refuse"},
    };
    Stage stage;
    for (const auto& c : leftOut) {
        const RunningApp* app = stage.StartApp(c.name, c.arguments);
        ASSERT_TRUE(app) << c.what;
        ASSERT_EQ(LimitedQueryError(app->process.Id()), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
    }
    const RunningApp* game = nullptr;
    ASSERT_NO_FATAL_FAILURE(StageARefusingGame(stage, game));
    EXPECT_EQ(CountItems(stage.Dialog(), L"Refusing.exe"), 1u) << "the game with its window";
    for (const auto& c : leftOut)
        EXPECT_EQ(CountItems(stage.Dialog(), c.name), 0u) << c.what;
}

// Started through Wine's loader, which takes no descriptor: the program refuses by itself.
TEST(ProcessReading, ARefusingAppFromAPathOfMoreThanMaxPathIsListedAddedAndSwitched)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "starts its program through Wine's Linux side";
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << NO_RECORD;
    const std::wstring path = CopyTestAppToLongPath(L"RefusingLong.exe");
    ASSERT_GT(path.size(), static_cast<std::size_t>(MAX_PATH));
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Other.exe"}));
    LongPathApp game;
    ASSERT_TRUE(game.Start(path, L"Refusing long path app", L"--refuse"));
    ASSERT_EQ(LimitedQueryError(game.Id()), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    ASSERT_TRUE(stage.StartBesideChanger());
    ListAddAndSwitch(stage, L"RefusingLong.exe", game.Window(), stage.Window(L"Other.exe"));
}

// As before the record: no path, so not listed, and in front it is no chosen application.
TEST(ProcessReading, WithoutTheRecordARefusingAppIsLeftOutAndCountsAsNone)
{
    if (SystemRecordAnswersById())
        GTEST_SKIP() << "this system gives a record by id (SystemProcessIdInformation): the case needs one without";
    Stage stage;
    const RunningApp* game = nullptr;
    ASSERT_NO_FATAL_FAILURE(StageARefusingGame(stage, game));
    EXPECT_EQ(CountItems(stage.Dialog(), L"Refusing.exe"), 0u);
    EXPECT_EQ(CountItems(stage.Dialog(), L"Other.exe"), 1u) << "the list was filled";
    // With the voice changer off, nothing is sent for it.
    ULONGLONG inFront = 0;
    ASSERT_TRUE(BringToFront(game->window, DEFAULT_DEADLINE_MS, &inFront));
    EXPECT_TRUE(HoldsSince(inFront, QUIET_PERIOD_MS, [&] { return stage.changer.ReceivedPayloads().size() == 1; }));
    // With it on, the one command is the switch-off.
    ASSERT_TRUE(stage.MonitorAndSwitchTo(L"Other.exe"));
    ASSERT_TRUE(BringToFront(game->window, DEFAULT_DEADLINE_MS, &inFront));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(3));
    EXPECT_TRUE(HoldsSince(inFront, QUIET_PERIOD_MS, [&] { return stage.changer.ReceivedPayloads().size() == 3; }));
    EXPECT_EQ(stage.Received(), "2|0 2|1 2|0");
}

// Wine reports the letter case on disk whatever case the program was started with;
// Windows keeps the case of the start, so there the two starts are two applications.
TEST(ProcessReading, TwoLetterCasesOfOnePathAreOneApp)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "Windows reports the path in the case it was started with";
    const std::wstring onDisk = CopyTestApp(L"letter-case", L"Game.exe");
    ASSERT_FALSE(onDisk.empty());
    std::wstring capitals = onDisk;
    CharUpperBuffW(capitals.data(), static_cast<DWORD>(capitals.size()));
    ASSERT_NE(capitals, onDisk);
    Stage stage;
    const RunningApp* startedInCapitals = stage.StartAppFrom(capitals, L"Game in capitals");
    const RunningApp* startedAsStored = stage.StartAppFrom(onDisk, L"Game as stored");
    ASSERT_TRUE(startedInCapitals && startedAsStored);

    ASSERT_TRUE(stage.StartBesideChanger());
    const HWND dialog = stage.Dialog();
    EXPECT_EQ(CountItems(dialog, L"Game.exe"), 1u);
    EXPECT_EQ(CountItems(dialog, L"GAME.EXE"), 0u);

    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    ASSERT_TRUE(BringToFront(startedInCapitals->window));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2));
    ASSERT_TRUE(BringToFront(dialog));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(3));
    ASSERT_TRUE(BringToFront(startedAsStored->window));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(4));
    EXPECT_EQ(stage.Received(), "2|0 2|1 2|0 2|1");
}

} // namespace
