// Add and Clear inside a real main dialog created in this process, where the
// monitored list itself can be read: its order, and what Add refuses.
#include <gtest/gtest.h>

#include "FocusgateWindow.h"
#include "InProcessDialog.h"
#include "Stage.h"
#include "core/Owners.h"
#include "core/SharedState.h"
#include "discovery/RunningApps.h"
#include "resources/resource.h"
#include "ui/MainDialog.h"
#include "ui/MonitoredListCommands.h"

namespace {

BOOL WINAPI FailingEnumeration(DWORD*, DWORD, DWORD*)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// The dialog as wWinMain creates it, workers included; they are stopped and waited
// for before the lock goes.
class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.Create());
        dialog = window.Get();
    }
    void TearDown() override
    {
        if (dialog) {
            EXPECT_TRUE(window.Destroy()) << "a worker still runs after the close";
        }
    }

    bool Select(const std::wstring& name) { return SelectApp(dialog, name); }
    HWND Selector() const { return GetDlgItem(dialog, IDC_RUNNING_APPS); }

    static std::vector<AppEntry> Monitored()
    {
        CriticalSectionGuard guard(listLock);
        std::vector<AppEntry> entries;
        for (std::size_t i = 0; i < monitoredApps.Count(); ++i)
            entries.push_back(monitoredApps.At(i));
        return entries;
    }

    Stage stage; // the applications only: Focusgate is this dialog
    InProcessDialog window;
    HWND dialog = nullptr;
};

// The close's clean path: destroying the window stops both workers, so wWinMain finds
// them ended and releases the lock and bitmaps, rather than giving up after a second
// and ending the process around them.
TEST_F(MainDialogTest, DestroyingTheWindowEndsBothWorkers)
{
    constexpr DWORD PROGRAM_WAITS_FOR_WORKERS_MS = 1000;
    ASSERT_FALSE(WaitForWorkers(0)) << "the workers should run while the window is up";
    dialog = nullptr;
    // Pumping answers a picture message or check a worker sends on its way out.
    EXPECT_TRUE(window.Destroy(PROGRAM_WAITS_FOR_WORKERS_MS)) << "a worker is still running after the close";
}

TEST_F(MainDialogTest, NamesShowSortedWhileTheListKeepsAddingOrder)
{
    ASSERT_TRUE(stage.StartApps({L"Zulu.exe", L"Alpha.exe"}));
    const std::wstring zuluPath = stage.App(L"Zulu.exe").startedFrom;
    const std::wstring alphaPath = stage.App(L"Alpha.exe").startedFrom;
    RefreshRunningApps(dialog);

    ASSERT_TRUE(Select(L"Zulu.exe"));
    AddSelectedApp(dialog);
    ASSERT_TRUE(Select(L"Alpha.exe"));
    AddSelectedApp(dialog);

    const auto entries = Monitored();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, L"Zulu.exe");
    EXPECT_EQ(entries[0].path, zuluPath);
    EXPECT_EQ(entries[1].name, L"Alpha.exe");
    EXPECT_EQ(entries[1].path, alphaPath);
    EXPECT_EQ(MonitoredLines(dialog), (std::vector<std::wstring>{L"Alpha.exe", L"Zulu.exe"}));

    ClearMonitoredApps(dialog);
    EXPECT_TRUE(Monitored().empty());
    EXPECT_TRUE(MonitoredLines(dialog).empty());
}

TEST_F(MainDialogTest, SelectingTheSecondOfTwoEqualNamesAddsTheOneDiscoveredFirst)
{
    ASSERT_TRUE(stage.StartApps({L"Twin.exe", L"Twin.exe"}));
    RefreshRunningApps(dialog);
    const auto discovered = FindEntryByName(runningApps, L"Twin.exe");
    ASSERT_TRUE(discovered);

    const LRESULT firstItem =
        SendMessageW(Selector(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"Twin.exe"));
    ASSERT_EQ(SelectorItems(dialog).at(static_cast<std::size_t>(firstItem) + 1), L"Twin.exe");
    SendMessageW(Selector(), CB_SETCURSEL, static_cast<WPARAM>(firstItem + 1), 0);
    AddSelectedApp(dialog);

    const auto entries = Monitored();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, runningApps.At(*discovered).path);
}

// Where the two rules of uniqueness part: the monitored Twin.exe has ended, so after a
// Refresh the selected name leads to the other Twin.exe, from another folder. One entry
// per name: it is not added, and the entry keeps the path it was added with.
TEST_F(MainDialogTest, AfterARefreshTheSameNameFromAnotherFolderIsNotAddedAgain)
{
    ASSERT_TRUE(stage.StartApps({L"Twin.exe", L"Twin.exe"}));
    RunningApp& first = stage.App(L"Twin.exe");
    const std::wstring firstPath = first.startedFrom;
    RefreshRunningApps(dialog);
    ASSERT_TRUE(Select(L"Twin.exe"));
    AddSelectedApp(dialog);
    ASSERT_EQ(Monitored().size(), 1u);
    ASSERT_EQ(Monitored()[0].path, firstPath) << "Add takes the Twin.exe discovered first";

    first.process.Terminate();
    RefreshRunningApps(dialog);
    const auto left = FindEntryByName(runningApps, L"Twin.exe");
    ASSERT_TRUE(left);
    ASSERT_NE(runningApps.At(*left).path, firstPath) << "the name now leads to the other folder";
    ASSERT_TRUE(Select(L"Twin.exe"));
    AddSelectedApp(dialog);

    const auto entries = Monitored();
    ASSERT_EQ(entries.size(), 1u) << "one entry per name";
    EXPECT_EQ(entries[0].path, firstPath);
    EXPECT_EQ(MonitoredLines(dialog), std::vector<std::wstring>{L"Twin.exe"});
}

TEST_F(MainDialogTest, AfterAFailedEnumerationAddDoesNothing)
{
    ASSERT_TRUE(stage.StartApps({L"Alpha.exe"}));
    RefreshRunningApps(dialog);
    const auto shownBefore = SelectorItems(dialog);

    RefreshRunningApps(dialog, FailingEnumeration);
    EXPECT_EQ(runningApps.Count(), 0u);
    EXPECT_EQ(SelectorItems(dialog), shownBefore) << "the selector keeps the names of the refresh before";
    ASSERT_TRUE(Select(L"Alpha.exe"));
    AddSelectedApp(dialog);
    EXPECT_TRUE(Monitored().empty());
    EXPECT_TRUE(MonitoredLines(dialog).empty());

    // A refresh that works makes the same pick addable again.
    RefreshRunningApps(dialog);
    ASSERT_TRUE(Select(L"Alpha.exe"));
    AddSelectedApp(dialog);
    EXPECT_EQ(Monitored().size(), 1u);
}

TEST_F(MainDialogTest, AnItemLongerThanTheTextBufferIsRefused)
{
    // The buffer holds 2048 code units with the terminator, so 2047 is the longest that fits.
    const struct {
        std::size_t length;
        bool added;
    } cases[] = {{2047, true}, {2048, false}, {5000, false}};
    for (const auto& c : cases) {
        ClearMonitoredApps(dialog);
        const std::wstring name(c.length, L'n');
        runningApps.Clear();
        runningApps.Append(MakeAppEntry(L"Z:\\far\\" + name));
        SendMessageW(Selector(), CB_RESETCONTENT, 0, 0);
        SendMessageW(Selector(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        SendMessageW(Selector(), CB_SETCURSEL, 0, 0);

        AddSelectedApp(dialog);
        const auto entries = Monitored();
        EXPECT_EQ(entries.size(), c.added ? 1u : 0u) << "length " << c.length;
        if (c.added && !entries.empty()) {
            EXPECT_EQ(entries[0].name, name);
        }
    }
}

} // namespace
