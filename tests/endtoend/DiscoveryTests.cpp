// Discovery seen from outside: what the selector lists for real processes, a path
// longer than MAX_PATH, and that refreshing leaves the monitored list alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "EndToEndSupport.h"
#include "resources/resource.h"

namespace {

using Lines = std::vector<std::wstring>;

std::size_t CountItems(HWND dialog, const std::wstring& name)
{
    const auto items = SelectorItems(dialog);
    return static_cast<std::size_t>(std::count(items.begin(), items.end(), name));
}

// Selects the later of two equal items, which CB_FINDSTRINGEXACT alone never picks.
bool SelectSecondOfTwo(HWND dialog, const std::wstring& name)
{
    HWND selector = GetDlgItem(dialog, IDC_RUNNING_APPS);
    const LRESULT first =
        SendMessageW(selector, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
    const auto items = SelectorItems(dialog);
    const auto second = static_cast<std::size_t>(first) + 1;
    if (first == CB_ERR || second >= items.size() || items[second] != name)
        return false;
    return SendMessageW(selector, CB_SETCURSEL, static_cast<WPARAM>(first + 1), 0) == first + 1;
}

TEST(Discovery, ThreeInstancesOfOneProgramGiveOneItem)
{
    const std::wstring path = CopyTestApp(L"triplet", L"Triplet.exe");
    RunningApp instances[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(instances[i].Start(path, L"Triplet " + std::to_wstring(i)));
    FocusgateProcess focusgate;
    ASSERT_TRUE(focusgate.Start());
    EXPECT_EQ(CountItems(focusgate.Dialog(), L"Triplet.exe"), 1u);
}

TEST(Discovery, TheSameFileNameFromTwoFoldersGivesTwoItems)
{
    RunningApp first;
    RunningApp second;
    ASSERT_TRUE(first.Start(CopyTestApp(L"twin-a", L"Twin.exe"), L"Twin A"));
    ASSERT_TRUE(second.Start(CopyTestApp(L"twin-b", L"Twin.exe"), L"Twin B"));
    FocusgateProcess focusgate;
    ASSERT_TRUE(focusgate.Start());
    EXPECT_EQ(CountItems(focusgate.Dialog(), L"Twin.exe"), 2u);
}

TEST(Discovery, TheSameFileNameFromAnotherFolderDoesNotMatch)
{
    RunningApp first;
    RunningApp second;
    ASSERT_TRUE(first.Start(CopyTestApp(L"twin-a", L"Twin.exe"), L"Twin A"));
    StandInChanger changer;
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));
    ASSERT_TRUE(AddApp(focusgate, L"Twin.exe"));

    // The second copy starts later; a refresh lists it too, yet Add keeps one line per name.
    ASSERT_TRUE(second.Start(CopyTestApp(L"twin-b", L"Twin.exe"), L"Twin B"));
    focusgate.Command(IDC_REFRESH);
    ASSERT_EQ(CountItems(focusgate.Dialog(), L"Twin.exe"), 2u);
    ASSERT_TRUE(SelectSecondOfTwo(focusgate.Dialog(), L"Twin.exe"));
    focusgate.Command(IDC_ADD);
    EXPECT_EQ(MonitoredLines(focusgate.Dialog()), Lines{L"Twin.exe"});

    ASSERT_TRUE(BringToFront(second.window));
    PumpFor(QUIET_PERIOD_MS);
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0") << "matched by name instead of full path";
    ASSERT_TRUE(BringToFront(first.window));
    ASSERT_TRUE(changer.WaitForPayloadCount(2));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1");
}

TEST(Discovery, RefreshLeavesTheMonitoredListAlone)
{
    const std::wstring path = CopyTestApp(L"refresh-game", L"Game.exe");
    RunningApp game;
    ASSERT_TRUE(game.Start(path, L"Game"));
    StandInChanger changer;
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));
    const HWND dialog = focusgate.Dialog();
    ASSERT_TRUE(AddApp(focusgate, L"Game.exe"));

    // Quit and refresh: the selector forgets it, the monitored list does not.
    game.process.Terminate();
    focusgate.Command(IDC_REFRESH);
    EXPECT_EQ(CountItems(dialog, L"Game.exe"), 0u);
    EXPECT_EQ(MonitoredLines(dialog), Lines{L"Game.exe"});

    // Started again from the same path, it still matches.
    ASSERT_TRUE(game.Start(path, L"Game"));
    ASSERT_TRUE(BringToFront(game.window));
    ASSERT_TRUE(changer.WaitForPayloadCount(2));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1");
}

constexpr wchar_t LONG_PATH_APP[] = L"LongPathApp.exe";

TEST(Discovery, AnAppFromAPathOfMoreThanMaxPathIsListedAndMatches)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "starts its program through Wine's Linux side";
    const std::wstring path = CopyTestAppToLongPath(LONG_PATH_APP);
    ASSERT_GE(path.size(), 260u);

    StandInChanger changer;
    FocusgateProcess focusgate;
    ASSERT_TRUE(StartBesideChanger(changer, focusgate));

    LongPathApp app;
    ASSERT_TRUE(app.Start(path, L"Long path app"));
    focusgate.Command(IDC_REFRESH);
    EXPECT_EQ(CountItems(focusgate.Dialog(), LONG_PATH_APP), 1u) << "the name comes from the whole path";
    ASSERT_TRUE(AddApp(focusgate, LONG_PATH_APP));

    ASSERT_TRUE(BringToFront(app.Window()));
    ASSERT_TRUE(changer.WaitForPayloadCount(2));
    EXPECT_EQ(Joined(changer.ReceivedPayloads()), "2|0 2|1") << "the stored path and the watcher's read must agree";
}

} // namespace
