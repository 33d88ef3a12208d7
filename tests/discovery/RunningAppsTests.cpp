// RefreshRunningApps against real processes, on the selector of a main dialog
// created from its template in this process (without the dialog's workers).
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>

#include "ChildProcess.h"
#include "FocusgateWindow.h"
#include "TestApps.h"
#include "Text.h"
#include "core/SharedState.h"
#include "discovery/RunningApps.h"
#include "resources/resource.h"
#include "system/NativePath.h"
#include "system/ProcessPath.h"

namespace {

INT_PTR CALLBACK BareDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

BOOL WINAPI FailingEnumeration(DWORD*, DWORD, DWORD*)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// The program that EnumerateThenEndOne ends; whether it was among the identifiers.
RunningApp* appToEnd = nullptr;
bool endedAppWasListed = false;

// Lists the processes as the system does, then ends one of them before any is read.
BOOL WINAPI EnumerateThenEndOne(DWORD* processIds, DWORD bufferBytes, DWORD* bytesReturned)
{
    if (!K32EnumProcesses(processIds, bufferBytes, bytesReturned))
        return FALSE;
    DWORD* const end = processIds + *bytesReturned / sizeof(DWORD);
    endedAppWasListed = std::find(processIds, end, appToEnd->process.Id()) != end;
    appToEnd->process.Terminate(); // waits for the exit, then lets go of the process
    return TRUE;
}

std::vector<std::wstring> ListedPaths()
{
    std::vector<std::wstring> paths;
    for (std::size_t i = 0; i < runningApps.Count(); ++i)
        paths.push_back(runningApps.At(i).path);
    return paths;
}

// The distinct paths in the order the system lists their processes now.
std::vector<std::wstring> PathsInSystemOrder()
{
    std::vector<DWORD> ids(10240);
    DWORD bytes = 0;
    K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes);
    std::vector<std::wstring> paths;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        const std::wstring path = ids[i] ? ReadMainModulePath(ids[i]) : std::wstring();
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

// Keeps the items of list that also appear in other, in list's order.
std::vector<std::wstring> Common(const std::vector<std::wstring>& list, const std::vector<std::wstring>& other)
{
    std::vector<std::wstring> kept;
    for (const std::wstring& item : list) {
        if (std::find(other.begin(), other.end(), item) != other.end())
            kept.push_back(item);
    }
    return kept;
}

class RunningAppsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runningApps.Clear();
        dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, BareDialogProc, 0);
        ASSERT_NE(dialog, nullptr);
        const std::wstring triplet = CopyTestApp(L"discovery-triplet", L"Triplet.exe");
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(triplets[i].Start(triplet, L"Triplet " + std::to_wstring(i)));
        // Each copy lands in a folder of its own, so the paths are kept as copied.
        paths = {triplet, CopyTestApp(L"discovery-twin-a", L"Twin.exe"), CopyTestApp(L"discovery-twin-b", L"Twin.exe")};
        ASSERT_TRUE(twinA.Start(paths[1], L"Twin A"));
        ASSERT_TRUE(twinB.Start(paths[2], L"Twin B"));
    }
    void TearDown() override { DestroyWindow(dialog); }

    HWND Selector() const { return GetDlgItem(dialog, IDC_RUNNING_APPS); }

    HWND dialog = nullptr;
    RunningApp triplets[3];
    RunningApp twinA;
    RunningApp twinB;
    std::vector<std::wstring> paths; // of the triplets and the two twins
};

TEST_F(RunningAppsTest, OneEntryPerPathInTheSystemsOrderNamedByBaseName)
{
    RefreshRunningApps(dialog);
    const auto listed = ListedPaths();
    const auto systemOrder = PathsInSystemOrder();

    for (const std::wstring& path : paths)
        EXPECT_EQ(std::count(listed.begin(), listed.end(), path), 1) << Narrow(path);
    auto sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a path is listed twice";
    for (std::size_t i = 0; i < runningApps.Count(); ++i) {
        EXPECT_FALSE(runningApps.At(i).path.empty());
        EXPECT_EQ(runningApps.At(i).name, ExtractBaseName(runningApps.At(i).path));
    }
    // Processes may come and go between the two enumerations: compare what both saw.
    // The arguments are swapped on purpose, one order on each side.
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    EXPECT_EQ(Common(listed, systemOrder), Common(systemOrder, listed));
}

// A name that no drive letter maps has the letters read again at most once per round,
// and each Refresh begins one: a volume given a letter since is found at the next.
TEST(RunningApps, EachRefreshBeginsAPathRound)
{
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, BareDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    for (int refresh = 0; refresh < 2; ++refresh) {
        const unsigned round = CurrentPathRound();
        RefreshRunningApps(dialog);
        EXPECT_NE(CurrentPathRound(), round) << "Refresh " << refresh;
    }
    DestroyWindow(dialog);
}

TEST_F(RunningAppsTest, SelectorShowsEveryNameWithItemZeroSelected)
{
    RefreshRunningApps(dialog);
    auto items = SelectorItems(dialog);
    std::vector<std::wstring> names;
    for (std::size_t i = 0; i < runningApps.Count(); ++i)
        names.push_back(runningApps.At(i).name);
    EXPECT_EQ(std::count(items.begin(), items.end(), L"Twin.exe"), 2);
    EXPECT_EQ(std::count(items.begin(), items.end(), L"Triplet.exe"), 1);
    std::sort(items.begin(), items.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(items, names);
    EXPECT_EQ(SendMessageW(Selector(), CB_GETCURSEL, 0, 0), 0);
}

TEST_F(RunningAppsTest, AFailedEnumerationEmptiesTheListAndKeepsTheSelector)
{
    RefreshRunningApps(dialog);
    const auto shown = SelectorItems(dialog);
    ASSERT_GE(shown.size(), 2u);
    SendMessageW(Selector(), CB_SETCURSEL, 1, 0);

    RefreshRunningApps(dialog, FailingEnumeration);
    EXPECT_EQ(runningApps.Count(), 0u);
    EXPECT_EQ(SelectorItems(dialog), shown);
    EXPECT_EQ(SendMessageW(Selector(), CB_GETCURSEL, 0, 0), 1);
}

// Under Wine the ended process can still be opened for a moment, and its image path
// still be queried; it must be left out all the same.
TEST_F(RunningAppsTest, AProcessEndingBeforeItsReadIsLeftOut)
{
    const std::wstring path = CopyTestApp(L"discovery-vanishing", L"Vanishing.exe");
    RunningApp vanishing;
    ASSERT_TRUE(vanishing.Start(path, L"Vanishing"));
    RefreshRunningApps(dialog);
    ASSERT_TRUE(FindEntryByPath(runningApps, path)) << "listed while it runs";

    appToEnd = &vanishing;
    RefreshRunningApps(dialog, EnumerateThenEndOne);
    appToEnd = nullptr;
    ASSERT_TRUE(endedAppWasListed);
    EXPECT_FALSE(FindEntryByPath(runningApps, path));
    const auto items = SelectorItems(dialog);
    EXPECT_EQ(std::count(items.begin(), items.end(), L"Vanishing.exe"), 0);
    for (const std::wstring& running : paths)
        EXPECT_TRUE(FindEntryByPath(runningApps, running)) << "the others are still listed: " << Narrow(running);
}

// The process that EnumerateWithEnded lists although it has ended.
DWORD endedProcess = 0;

// The system's list, and the ended process the test still holds, which Wine lists no more.
BOOL WINAPI EnumerateWithEnded(DWORD* processIds, DWORD bufferBytes, DWORD* bytesReturned)
{
    constexpr auto ONE_ID = static_cast<DWORD>(sizeof(DWORD));
    if (!K32EnumProcesses(processIds, bufferBytes - ONE_ID, bytesReturned))
        return FALSE;
    DWORD* const end = processIds + *bytesReturned / ONE_ID;
    if (std::find(processIds, end, endedProcess) == end) {
        *end = endedProcess;
        *bytesReturned += ONE_ID;
    }
    return TRUE;
}

// The record by id answers for an ended process while a handle keeps it, as the test's
// does here: such a process is not listed. It has no window left either, so the selector's
// window rule leaves it out whether or not the read sees the end; that the read itself
// sees it is shown at the record's level
// (ProcessRecord.GivesNoPathForAProcessThatEndsDuringTheQuery).
TEST_F(RunningAppsTest, ARefusingProcessThatHasEndedIsLeftOut)
{
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << "this system gives no record by id (SystemProcessIdInformation), so a refusing process "
                        "is never listed";
    const std::wstring path = CopyTestApp(L"discovery-refusing", L"Refusing.exe");
    RunningApp refusing;
    ASSERT_TRUE(refusing.StartRefusing(path, L"Refusing"));
    const DWORD id = refusing.process.Id();
    ASSERT_EQ(LimitedQueryError(id), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    RefreshRunningApps(dialog);
    ASSERT_TRUE(FindEntryByPath(runningApps, path)) << "listed while it runs";

    ASSERT_TRUE(TerminateProcess(refusing.process.Handle(), 1));
    ASSERT_EQ(WaitForSingleObject(refusing.process.Handle(), DEFAULT_DEADLINE_MS), WAIT_OBJECT_0);
    // The case this test is for: refused still, and the record still gives its path.
    ASSERT_EQ(LimitedQueryError(id), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_FALSE(NativeImageNameById(id).empty()) << "the record no longer answers for the ended process";

    endedProcess = id;
    RefreshRunningApps(dialog, EnumerateWithEnded);
    endedProcess = 0;
    EXPECT_FALSE(FindEntryByPath(runningApps, path));
    for (const std::wstring& running : paths)
        EXPECT_TRUE(FindEntryByPath(runningApps, running)) << "the others are still listed: " << Narrow(running);
}

// The hung window that StandsForTheGame gives for every ghost.
HWND hungGame = nullptr;

HWND StandsForTheGame(HWND)
{
    return hungGame;
}

// While a game hangs, Windows hides its window and shows a ghost in its place, from the
// window manager's process: a refusing game is listed for its ghost, when the ghost's
// hung window is known, and not for a ghost whose window is not.
TEST_F(RunningAppsTest, ARefusingGameIsListedForTheGhostOfItsHungWindow)
{
    if (!SystemRecordAnswersById())
        GTEST_SKIP() << "this system gives no record by id (SystemProcessIdInformation), so a refusing process "
                        "is never listed";
    RunningApp game;
    ASSERT_TRUE(game.Start(CopyTestApp(L"discovery-hung", L"Hung.exe"), L"Hung game", L"--hidden --refuse"));
    ASSERT_EQ(LimitedQueryError(game.process.Id()), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_FALSE(IsWindowVisible(game.window)) << "hidden, as Windows hides a hung window behind its ghost";
    RunningApp ghost;
    ASSERT_TRUE(ghost.Start(CopyTestApp(L"discovery-ghost", L"dwm.exe"), L"Hung game ghost",
                            L"--class " + std::wstring(GHOST_WINDOW_CLASS)));
    const struct {
        const char* what;
        GhostResolver resolve;
        HWND hung;
        bool listed;
    } cases[] = {
        {"the ghost's hung window known", StandsForTheGame, game.window, true},
        {"the ghost's hung window not known", StandsForTheGame, nullptr, false},
        {"no way to know it, as under Wine", HungWindowOfGhost, nullptr, false},
    };
    for (const auto& c : cases) {
        hungGame = c.hung;
        RefreshRunningApps(dialog, nullptr, c.resolve);
        EXPECT_EQ(FindEntryByPath(runningApps, game.startedFrom).has_value(), c.listed) << c.what;
    }
    hungGame = nullptr;
}

TEST_F(RunningAppsTest, APathLongerThanMaxPathIsListedWhole)
{
    if (!RunningUnderWine())
        GTEST_SKIP() << "starts its program through Wine's Linux side";
    const std::wstring path = CopyTestAppToLongPath(L"LongPathApp.exe");
    ASSERT_EQ(path.size(), 270u);
    LongPathApp app;
    ASSERT_TRUE(app.Start(path, L"Long path app"));

    RefreshRunningApps(dialog);
    const auto found = FindEntryByName(runningApps, L"LongPathApp.exe");
    ASSERT_TRUE(found) << "cut to 259 code units the name would be \"Long\"";
    EXPECT_EQ(runningApps.At(*found).path, path);
}

} // namespace
