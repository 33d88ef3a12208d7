// Applications whose processes are harder to read, seen from outside: one that admits
// others only with limited query access, as an elevated program does, and one started
// through another letter case of its path.
#include <gtest/gtest.h>

#include <algorithm>

#include "EndToEndSupport.h"
#include "core/Owners.h"

namespace {

std::size_t CountItems(HWND dialog, const std::wstring& name)
{
    const auto items = SelectorItems(dialog);
    return static_cast<std::size_t>(std::count(items.begin(), items.end(), name));
}

TEST(ProcessReading, ARestrictedAppIsListedAddedAndSwitched)
{
    RunningApp game;
    RunningApp other;
    ASSERT_TRUE(game.StartRestricted(CopyTestApp(L"restricted-game", L"Elevated.exe"), L"Elevated game"));
    ASSERT_TRUE(other.Start(CopyTestApp(L"restricted-other", L"Other.exe"), L"Other"));
    // The case this test is for: reading the process's memory is refused.
    SetLastError(0);
    UniqueHandle refused(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, game.process.Id()));
    ASSERT_FALSE(refused);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    StandInChanger changer;
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));
    EXPECT_EQ(CountItems(focusgate.Dialog(), L"Elevated.exe"), 1u);
    ASSERT_TRUE(MonitorAndSwitchTo(focusgate, changer, L"Elevated.exe", game.window));
    ASSERT_TRUE(BringToFront(other.window));
    ASSERT_TRUE(changer.WaitForPayloadCount(3));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1 2|0");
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
    RunningApp startedInCapitals;
    RunningApp startedAsStored;
    ASSERT_TRUE(startedInCapitals.Start(capitals, L"Game in capitals"));
    ASSERT_TRUE(startedAsStored.Start(onDisk, L"Game as stored"));

    StandInChanger changer;
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));
    const HWND dialog = focusgate.Dialog();
    EXPECT_EQ(CountItems(dialog, L"Game.exe"), 1u);
    EXPECT_EQ(CountItems(dialog, L"GAME.EXE"), 0u);

    ASSERT_TRUE(MonitorAndSwitchTo(focusgate, changer, L"Game.exe", startedInCapitals.window));
    ASSERT_TRUE(BringToFront(dialog));
    ASSERT_TRUE(changer.WaitForPayloadCount(3));
    ASSERT_TRUE(BringToFront(startedAsStored.window));
    ASSERT_TRUE(changer.WaitForPayloadCount(4));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1 2|0 2|1");
}

} // namespace
