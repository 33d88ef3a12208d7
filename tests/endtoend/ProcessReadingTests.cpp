// Applications whose processes are harder to read, seen from outside: one that admits
// others only with limited query access, as an elevated program does, and one started
// through another letter case of its path.
#include <gtest/gtest.h>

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
