// Discovery seen from outside: what the selector lists for real processes, a path
// longer than MAX_PATH, and that refreshing leaves the monitored list alone.
#include <gtest/gtest.h>

#include "Stage.h"
#include "TestSupport.h"
#include "resources/resource.h"

namespace {

using Lines = std::vector<std::wstring>;

// Selects the later of two equal items, which CB_FINDSTRINGEXACT alone never picks.
bool SelectSecondOfTwo(HWND dialog, const std::wstring& name)
{
    HWND selector = GetDlgItem(dialog, IDC_RUNNING_APPS);
    // Starting from -1 searches the whole list from the top, so this yields the first of the equal
    // items.
    const LRESULT first =
        SendMessageW(selector, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
    const auto items = SelectorItems(dialog);
    // A failed search gives -1, which becomes 0 here, a valid index: the test for CB_ERR must come
    // first. If the first match is item 3, item 4 must exist and bear the same name, or there is
    // no second of two to select.
    const auto second = static_cast<std::size_t>(first) + 1;
    if (first == CB_ERR || second >= items.size() || items[second] != name)
        return false;
    return SendMessageW(selector, CB_SETCURSEL, static_cast<WPARAM>(first + 1), 0) == first + 1;
}

TEST(Discovery, ThreeInstancesOfOneProgramGiveOneItem)
{
    Stage stage;
    const RunningApp* first = stage.StartApp(L"Triplet.exe");
    ASSERT_TRUE(first);
    // All three processes run from the first copy's path, so a single item shows that they were
    // merged by path.
    for (int i = 2; i <= 3; ++i)
        ASSERT_TRUE(stage.StartAppFrom(first->startedFrom, L"Triplet " + std::to_wstring(i)));
    ASSERT_TRUE(stage.StartFocusgate());
    EXPECT_EQ(CountItems(stage.Dialog(), L"Triplet.exe"), 1u);
}

TEST(Discovery, TheSameFileNameFromTwoFoldersGivesTwoItems)
{
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Twin.exe", L"Twin.exe"}));
    ASSERT_TRUE(stage.StartFocusgate());
    EXPECT_EQ(CountItems(stage.Dialog(), L"Twin.exe"), 2u);
}

TEST(Discovery, TheSameFileNameFromAnotherFolderDoesNotMatch)
{
    Stage stage;
    const RunningApp* first = stage.StartApp(L"Twin.exe");
    ASSERT_TRUE(first);
    ASSERT_TRUE(stage.StartBesideChanger());
    const HWND dialog = stage.Dialog();
    // Only the first copy runs at this point, so the name can lead only to its path. Started
    // earlier, the second could be the one monitored.
    ASSERT_TRUE(stage.Monitor(L"Twin.exe"));

    // The second copy starts later; a refresh lists it too, yet Add keeps one line per name.
    const RunningApp* second = stage.StartApp(L"Twin.exe");
    ASSERT_TRUE(second);
    stage.focusgate.Command(IDC_REFRESH);
    ASSERT_EQ(CountItems(dialog, L"Twin.exe"), 2u);
    ASSERT_TRUE(SelectSecondOfTwo(dialog, L"Twin.exe"));
    stage.focusgate.Command(IDC_ADD);
    EXPECT_EQ(MonitoredLines(dialog), Lines{L"Twin.exe"});

    ULONGLONG inFront = 0;
    // A command that must not come cannot be waited for, so the payloads have to stay at the
    // start-up one for the whole quiet period, counted from the time BringToFront reports.
    ASSERT_TRUE(BringToFront(second->window, DEFAULT_DEADLINE_MS, &inFront));
    EXPECT_TRUE(HoldsSince(inFront, QUIET_PERIOD_MS, [&] { return stage.Received() == "2|0"; }))
        << "matched by name instead of full path";
    // The first copy does switch the changer on, which shows that the silence before came from the
    // path and not from a watcher that had stopped.
    ASSERT_TRUE(BringToFront(first->window));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2));
    EXPECT_EQ(stage.Received(), "2|0 2|1");
}

TEST(Discovery, RefreshLeavesTheMonitoredListAlone)
{
    Stage stage;
    RunningApp* game = stage.StartApp(L"Game.exe");
    ASSERT_TRUE(game);
    // Copied now, because the relaunch below must use the very same path.
    const std::wstring path = game->startedFrom;
    ASSERT_TRUE(stage.StartBesideChanger());
    const HWND dialog = stage.Dialog();
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));

    // Quit and refresh: the selector forgets it, the monitored list does not.
    game->process.Terminate();
    stage.focusgate.Command(IDC_REFRESH);
    EXPECT_EQ(CountItems(dialog, L"Game.exe"), 0u);
    EXPECT_EQ(MonitoredLines(dialog), Lines{L"Game.exe"});

    // Started again from the same path, it still matches.
    const RunningApp* again = stage.StartAppFrom(path, L"Game again");
    ASSERT_TRUE(again);
    ASSERT_TRUE(BringToFront(again->window));
    // The start-up command is the first payload, so the second is the one this switch causes.
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2));
    EXPECT_EQ(stage.Received(), "2|0 2|1");
}

constexpr wchar_t LONG_PATH_APP[] = L"LongPathApp.exe";

TEST(Discovery, AnAppFromAPathOfMoreThanMaxPathIsListedAndMatches)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "starts its program through Wine's Linux side";
    const std::wstring path = CopyTestAppToLongPath(LONG_PATH_APP);
    // MAX_PATH is 260 with the terminator, so 259 characters still fit and 260 is the first length
    // that does not.
    ASSERT_GE(path.size(), 260u);

    Stage stage;
    ASSERT_TRUE(stage.StartBesideChanger());

    LongPathApp app;
    ASSERT_TRUE(app.Start(path, L"Long path app"));
    stage.focusgate.Command(IDC_REFRESH);
    EXPECT_EQ(CountItems(stage.Dialog(), LONG_PATH_APP), 1u) << "the name comes from the whole path";
    ASSERT_TRUE(stage.Monitor(LONG_PATH_APP));

    ASSERT_TRUE(BringToFront(app.Window()));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2));
    EXPECT_EQ(stage.Received(), "2|0 2|1") << "the stored path and the watcher's read must agree";
}

} // namespace
