// The shell's transit windows and Windows' panels seen from outside: Focusgate.exe
// beside a stand-in shell (TestApp copied as explorer.exe, one top-level window of each
// of some of the shell's classes), stand-in panels (TestApp copied under the file names
// of Windows' panel programs) and TestApp copies as the user's applications. Going
// through Alt+Tab, Task View, the taskbar or the shell's staging window, or opening a
// panel over an application and closing it again, is no change of application: the
// application the user lands in decides. A file window of the shell, the Start menu and
// the Snipping Tool are applications; so is a panel the user monitors.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "ForegroundTimeline.h"
#include "FramedApps.h"
#include "Premise.h"
#include "Stage.h"
#include "TestSupport.h"
#include "TrayProgram.h"
#include "system/WindowProcess.h"

namespace {

// Wine 10's wineserver was seen to spin without end while these tests ran over and over
// (80 to 90 % of a core, and no process of its session answered any more, not even a new
// one), taking every later test of the session with it; Wine 8's never did. So the tray
// program's menus are played under older Wines and off Wine only.
bool TrayMenusCanWedgeThisWine()
{
    return WineMajorVersion() >= 10;
}
constexpr char TRAY_MENUS_SKIPPED[] =
    "Wine 10's wineserver was seen to spin without end while the tray program's tests ran, hanging the session";

// The stand-in shell's windows, one of each class, in this order.
enum ShellWindow : std::size_t {
    TASK_VIEW_10, // Alt+Tab and Task View, Windows 10
    TASK_VIEW_11, // Alt+Tab, Task View and Snap Assist, Windows 11
    STAGING,      // the shell's staging window during a switch
    TASKBAR,      // the taskbar
    FILE_WINDOW,  // a file window: an application
};
const wchar_t* const SHELL_CLASSES[] = {
    L"MultitaskingViewFrame", L"XamlExplorerHostIslandWindow", L"ForegroundStaging", L"Shell_TrayWnd", L"CabinetWClass",
};

// A window the user passes through: one of the stand-in shell's, or a stand-in panel's,
// a program of that file name showing a window of that class, or the hidden window of a
// program with a notification icon.
struct Passage {
    const char* name;
    const wchar_t* program;   // null: the stand-in shell's window
    const wchar_t* arguments; // the program's TestApp options
    ShellWindow shellWindow;
};
const Passage PASSAGES[] = {
    {"TaskView10", nullptr, nullptr, TASK_VIEW_10},
    {"TaskView11", nullptr, nullptr, TASK_VIEW_11},
    {"Staging", nullptr, nullptr, STAGING},
    {"Taskbar", nullptr, nullptr, TASKBAR},
    {"QuickSettings", L"ShellHost.exe", L"--class ControlCenterWindow", {}},
    // Windows reports these file names in varying letter case.
    {"NotificationCentre", L"shellexperiencehost.EXE", L"--class Windows.UI.Core.CoreWindow", {}},
    {"GameBar", L"GameBar.exe", L"--class FocusgateGameBarPanel", {}},
    {"SnippingOverlay", L"ScreenClippingHost.exe", L"--class FocusgateSnippingOverlay", {}},
    {"EmojiPanel", L"TextInputHost.exe", L"--class FocusgateEmojiPanel", {}},
    {"Widgets", L"Widgets.exe", L"--class FocusgateWidgetsBoard", {}},
    {"WidgetBoard", L"WidgetBoard.exe", L"--class FocusgateWidgetsBoard", {}},
    {"SignInPrompt", L"CredentialUIBroker.exe", L"--class \"Credential Dialog Xaml Host\"", {}},
    {"TrayProgramWindow", L"Tray.exe", L"--tray", {}},
};

// Longer than one presence check period, so a recheck that a check forced has come.
constexpr DWORD LONGER_THAN_A_CHECK_MS = 1500;
// A new voice changer is found at the next check, about a second away.
constexpr DWORD NEXT_CHECK_DEADLINE_MS = 3000;

std::size_t PayloadCount(const std::string& joined)
{
    return joined.empty() ? 0 : (joined.size() + 1) / 4; // "2|1 2|0": three characters and a space each
}

// Game.exe and Chess.exe (both monitored) and Other.exe, the stand-in shell, and the
// stand-in voice changer with Focusgate beside them.
class ShellTransitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Chess.exe", L"Other.exe"}));
        std::wstring arguments = L"--windows " + std::to_wstring(std::size(SHELL_CLASSES));
        for (const wchar_t* name : SHELL_CLASSES)
            arguments += L" --class " + std::wstring(name);
        RunningApp* shell = stage.StartApp(L"explorer.exe", arguments);
        ASSERT_NE(shell, nullptr);
        shellWindows.push_back(shell->window);
        for (std::size_t i = 2; i <= std::size(SHELL_CLASSES); ++i) {
            shellWindows.push_back(WaitForStartedWindow(shell->process, L"explorer #" + std::to_wstring(i)));
            ASSERT_NE(shellWindows.back(), nullptr);
        }
    }

    // Starts in Game and plays the test's steps from there until no step's premise
    // failed: a window a step brought forward stayed in front, and no stretch without an
    // application in front lasted long enough for the watcher's hold to end, which on a
    // busy machine Wine's desktop window now and then does. Once a premise failed, the
    // attempt's remaining steps are passed over, and Focusgate and the voice changer are
    // ended before the next one.
    void PlayInGame(const std::function<void()>& steps)
    {
        PlayUntilThePremiseHolds(
            "each window stayed in front, and no application was missing for as long as the hold can take",
            [&](bool* held, std::string* seen) {
                DWORD exitCode = 0;
                if (stage.focusgate.Process().Running()) {
                    ASSERT_TRUE(stage.focusgate.CloseAndWait(DEFAULT_DEADLINE_MS, &exitCode));
                }
                stage.changer.Stop();
                failedPremise.clear();
                ASSERT_NO_FATAL_FAILURE(StartInGame());
                const ForegroundTimeline looked;
                timeline = &looked;
                steps();
                timeline = nullptr;
                *held = failedPremise.empty();
                *seen = failedPremise;
                if (!*held)
                    std::printf("%s: played again\n", failedPremise.c_str());
            });
    }

    // Focusgate beside the voice changer, Game.exe and Chess.exe monitored and Game.exe in front.
    void StartInGame()
    {
        ASSERT_TRUE(stage.StartBesideChanger());
        ASSERT_TRUE(stage.Monitor(L"Chess.exe"));
        ASSERT_TRUE(stage.MonitorAndSwitchTo(L"Game.exe"));
        ASSERT_EQ(stage.Received(), "2|0 2|1");
    }

    // Brings the window to the front; success when, by the end of a quiet period in which
    // it stayed in front, the voice changer has received exactly these commands (joined)
    // and the last of them arrived after the window was asked to the front.
    ::testing::AssertionResult Lands(HWND window, const std::string& received)
    {
        if (!failedPremise.empty())
            return ::testing::AssertionSuccess();
        const Cause cause = CauseNow();
        ULONGLONG inFront = 0;
        if (!BringToFront(window, DEFAULT_DEADLINE_MS, &inFront))
            return ::testing::AssertionFailure() << "the window never stayed in front";
        return Settles(window, received, cause, inFront);
    }

    // What was there just before a step's cause: the commands received, and the local time.
    struct Cause {
        std::size_t commands;
        unsigned long localMs;
    };
    Cause CauseNow() const { return {stage.changer.ReceivedCommands().size(), LocalMillisecondsOfDay()}; }

    // Success when, by the end of a quiet period from inFront in which the window stayed
    // in front, the voice changer has received exactly these commands (joined), and any
    // that came since the cause came after it.
    // Under PlayInGame, a failed premise is noted instead and every step passes from there on.
    ::testing::AssertionResult Settles(HWND window, const std::string& received, Cause cause, ULONGLONG inFront)
    {
        if (!failedPremise.empty())
            return ::testing::AssertionSuccess();
        stage.changer.WaitForPayloadCount(PayloadCount(received));
        bool stayed = true;
        const bool held = HoldsSince(inFront, QUIET_PERIOD_MS, [&] {
            stayed = stayed && GetForegroundWindow() == window;
            return stage.Received() == received;
        });
        if (timeline && (!stayed || timeline->EmptyAsCountableMs() >= SHORTEST_HOLD_MS)) {
            failedPremise = !stayed ? "the window left the front"
                                    : "no application may have been in front for " +
                                          std::to_string(timeline->LongestEmptyMs()) + " ms, and no look for " +
                                          std::to_string(timeline->LongestUnseenMs()) +
                                          " ms: long enough for the hold to end";
            return ::testing::AssertionSuccess();
        }
        if (!stayed)
            return ::testing::AssertionFailure() << "the window left the front: the case needs it to stay";
        if (!held)
            return ::testing::AssertionFailure() << "received " << stage.Received() << ", wanted " << received;
        const auto& commands = stage.changer.ReceivedCommands();
        if (commands.size() > cause.commands && MillisecondsFrom(cause.localMs, commands.back().arrivedMs) < 0)
            return ::testing::AssertionFailure() << "the last command came before its cause";
        return ::testing::AssertionSuccess();
    }

    HWND Shell(ShellWindow window) const { return shellWindows.at(window); }

    // A TestApp copy under the program's file name, its first window.
    HWND StartProgram(const wchar_t* program, const std::wstring& arguments)
    {
        RunningApp* app = stage.StartApp(program, arguments);
        return app ? app->window : nullptr;
    }

    // A TestApp copy under the program's file name, showing one window of the class.
    HWND StartProgramWindow(const wchar_t* program, const wchar_t* className)
    {
        return StartProgram(program, L"--class " + QuoteArgument(className));
    }

    HWND PassageWindow(const Passage& passage)
    {
        return passage.program ? StartProgram(passage.program, passage.arguments) : Shell(passage.shellWindow);
    }

    // Tray.exe, a program with a notification icon: its hidden window.
    HWND StartTrayProgram() { return StartProgram(L"Tray.exe", L"--tray"); }

    // Has the tray program open its icon's menu from its hidden window; success when the
    // menu shows with that window in front and the voice changer settles on these commands.
    ::testing::AssertionResult OpensTrayMenu(HWND tray, const std::string& received)
    {
        if (!failedPremise.empty())
            return ::testing::AssertionSuccess();
        const Cause cause = CauseNow();
        // Windows lets a program take the foreground only when the one in front allows it.
        AllowSetForegroundWindow(WindowOwner(tray));
        PostMessageW(tray, TRAY_OPEN_MENU, 0, 0);
        if (!PumpUntil([&] { return TrayMenuShows(tray) && GetForegroundWindow() == tray; }))
            return ::testing::AssertionFailure() << "the menu never showed with the tray window in front";
        return Settles(tray, received, cause, GetTickCount64());
    }

    // Closes the menu as a click beside it does; success when it is gone, the hidden
    // window stays in front and the voice changer settles on these commands.
    ::testing::AssertionResult ClosesTrayMenu(HWND tray, const std::string& received)
    {
        if (!failedPremise.empty())
            return ::testing::AssertionSuccess();
        const Cause cause = CauseNow();
        PostMessageW(tray, TRAY_CLOSE_MENU, 0, 0);
        if (!PumpUntil([&] { return !TrayMenuShows(tray); }))
            return ::testing::AssertionFailure() << "the menu did not close";
        return Settles(tray, received, cause, GetTickCount64());
    }

    // A visible popup menu of the tray program's.
    static bool TrayMenuShows(HWND tray)
    {
        const DWORD owner = WindowOwner(tray);
        for (HWND menu = FindWindowW(POPUP_MENU_CLASS, nullptr); menu;
             menu = FindWindowExW(nullptr, menu, POPUP_MENU_CLASS, nullptr)) {
            if (IsWindowVisible(menu) && WindowOwner(menu) == owner)
                return true;
        }
        return false;
    }

    Stage stage;
    std::vector<HWND> shellWindows;
    const ForegroundTimeline* timeline = nullptr; // while PlayInGame runs an attempt
    std::string failedPremise;                    // what went otherwise than the case needs
};

// Each transit window of the stand-in shell and each stand-in panel in turn.
class ThroughTransitWindow : public ShellTransitTest, public ::testing::WithParamInterface<Passage> {};

void PrintTo(const Passage& passage, std::ostream* out)
{
    *out << passage.name;
}

std::string PassageName(const ::testing::TestParamInfo<Passage>& info)
{
    return info.param.name;
}

// Held over the application for many passes and let go on it, or landing in another
// monitored one: the voice changer stays on, without a command.
TEST_P(ThroughTransitWindow, BetweenMonitoredAppsNothingIsSent)
{
    const HWND transit = PassageWindow(GetParam());
    ASSERT_NE(transit, nullptr);
    PlayInGame([&] {
        const std::string on = "2|0 2|1";
        EXPECT_TRUE(Lands(transit, on)) << "held over Game";
        EXPECT_TRUE(Lands(stage.Window(L"Game.exe"), on)) << "let go on Game";
        EXPECT_TRUE(Lands(transit, on)) << "from Game";
        EXPECT_TRUE(Lands(stage.Window(L"Chess.exe"), on)) << "landed in Chess";
    });
}

// To an unmonitored application, the switch-off comes once it is in front, not while
// the transit window is; back through it to a monitored one, the switch-on.
TEST_P(ThroughTransitWindow, TheApplicationLandedInDecides)
{
    const HWND transit = PassageWindow(GetParam());
    ASSERT_NE(transit, nullptr);
    PlayInGame([&] {
        EXPECT_TRUE(Lands(transit, "2|0 2|1")) << "from Game";
        EXPECT_TRUE(Lands(stage.Window(L"Other.exe"), "2|0 2|1 2|0")) << "landed in Other";
        EXPECT_TRUE(Lands(transit, "2|0 2|1 2|0")) << "from Other";
        EXPECT_TRUE(Lands(stage.Window(L"Game.exe"), "2|0 2|1 2|0 2|1")) << "landed in Game";
    });
}

INSTANTIATE_TEST_SUITE_P(Shell, ThroughTransitWindow, ::testing::ValuesIn(PASSAGES), PassageName);

// The windows of the shell and of Windows in which the user does something are
// applications like any other: a file window of the same explorer.exe, the Start menu
// (whose window has the class of a notification centre's), the Snipping Tool's own
// window. Unmonitored, each switches off; the system's desktop window left in front is
// no application at all, which switches off too.
TEST_F(ShellTransitTest, WindowsTheUserWorksInSwitchOff)
{
    ASSERT_NO_FATAL_FAILURE(StartInGame());
    const struct {
        const char* name;
        HWND window;
    } cases[] = {
        {"file window", Shell(FILE_WINDOW)},
        {"Start menu", StartProgramWindow(L"StartMenuExperienceHost.exe", L"Windows.UI.Core.CoreWindow")},
        {"Snipping Tool", StartProgramWindow(L"SnippingTool.exe", L"FocusgateSnippingTool")},
        {"desktop window", GetDesktopWindow()},
    };
    const HWND game = stage.Window(L"Game.exe");
    std::string received = "2|0 2|1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.window, nullptr);
        EXPECT_TRUE(Lands(c.window, received += " 2|0"));
        EXPECT_TRUE(Lands(Shell(TASK_VIEW_10), received)) << "from it through Task View";
        EXPECT_TRUE(Lands(game, received += " 2|1"));
    }
}

// A panel the user monitors counts as itself, judged at every evaluation: Game Bar over
// an unmonitored application, then added, switches on; cleared, off again.
TEST_F(ShellTransitTest, AMonitoredPanelCountsAsItself)
{
    ASSERT_TRUE(stage.StartBesideChanger());
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    EXPECT_TRUE(Lands(stage.Window(L"Other.exe"), "2|0"));
    const HWND gameBar = StartProgramWindow(L"GameBar.exe", L"FocusgateGameBarPanel");
    ASSERT_NE(gameBar, nullptr);
    EXPECT_TRUE(Lands(gameBar, "2|0")) << "over Other";

    // Discovery lists the panel's program like any other, once it runs.
    stage.focusgate.Command(IDC_REFRESH);
    ASSERT_TRUE(stage.Monitor(L"GameBar.exe"));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2)) << "the Add of Game Bar in front switched nothing";
    EXPECT_TRUE(HoldsFor([&] { return stage.Received() == "2|0 2|1"; }, QUIET_PERIOD_MS))
        << "received " << stage.Received();

    stage.focusgate.Command(IDC_CLEAR);
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(3)) << "the Clear with Game Bar in front switched nothing";
    EXPECT_TRUE(HoldsFor([&] { return stage.Received() == "2|0 2|1 2|0"; }, QUIET_PERIOD_MS))
        << "received " << stage.Received();
    EXPECT_EQ(GetForegroundWindow(), gameBar) << "the case needs Game Bar to stay in front";
}

// A panel over a monitored packaged app's frame, closed onto it: the app inside the frame
// is the application before the panel, and nothing is sent either way.
TEST_F(ShellTransitTest, APanelOverAMonitoredPackagedAppSendsNothing)
{
    FrameHostProcess host;
    ASSERT_TRUE(host.Start(L"Frame", 1));
    FramedApp chat;
    ASSERT_TRUE(chat.Start(CopyTestApp(L"chat", L"Chat.exe"), host.Frame(0)));
    ASSERT_TRUE(stage.StartBesideChanger());
    ASSERT_TRUE(stage.Monitor(L"Chat.exe"));
    const HWND quickSettings = StartProgramWindow(L"ShellHost.exe", L"ControlCenterWindow");
    ASSERT_NE(quickSettings, nullptr);
    EXPECT_TRUE(Lands(host.Frame(0), "2|0 2|1"));
    EXPECT_TRUE(Lands(quickSettings, "2|0 2|1")) << "over the frame";
    EXPECT_TRUE(Lands(host.Frame(0), "2|0 2|1")) << "closed onto the frame";
}

// A program's notification icon clicked over a monitored application: the program makes
// its hidden window the foreground and opens the icon's menu from it, and that window
// stays in front after the menu closes. Neither is a change of application: back on the
// same application nothing is sent either, and the application landed in afterwards
// decides, once it is in front.
TEST_F(ShellTransitTest, ATrayMenuOverAMonitoredAppLeavesTheVoiceChangerOn)
{
    if (TrayMenusCanWedgeThisWine())
        GTEST_SKIP() << TRAY_MENUS_SKIPPED;
    const HWND tray = StartTrayProgram();
    ASSERT_NE(tray, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartInGame());
    const std::string on = "2|0 2|1";
    EXPECT_TRUE(OpensTrayMenu(tray, on)) << "the menu open";
    EXPECT_TRUE(ClosesTrayMenu(tray, on)) << "the menu closed, its window in front";
    EXPECT_TRUE(Lands(stage.Window(L"Game.exe"), on)) << "back on Game";
    EXPECT_TRUE(OpensTrayMenu(tray, on)) << "the menu open again";
    EXPECT_TRUE(ClosesTrayMenu(tray, on)) << "closed again";
    EXPECT_TRUE(Lands(stage.Window(L"Other.exe"), on + " 2|0")) << "landed in Other";
}

// With the tray program's hidden window in front, the list changes: an Add of the
// application before it switches on, as that application now wants; a Clear switches off
// again; an Add of the tray program itself switches on, as its window counts as itself.
TEST_F(ShellTransitTest, AChangedListWhileATrayWindowIsInFrontIsJudgedAtOnce)
{
    if (TrayMenusCanWedgeThisWine())
        GTEST_SKIP() << TRAY_MENUS_SKIPPED;
    const HWND tray = StartTrayProgram();
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(stage.StartBesideChanger());
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    EXPECT_TRUE(Lands(stage.Window(L"Other.exe"), "2|0"));
    ASSERT_TRUE(OpensTrayMenu(tray, "2|0"));
    ASSERT_TRUE(ClosesTrayMenu(tray, "2|0"));

    const struct {
        const char* name;
        const wchar_t* added; // null: Clear
        const char* received;
    } steps[] = {
        {"Add of Other, the application before", L"Other.exe", "2|0 2|1"},
        {"Clear", nullptr, "2|0 2|1 2|0"},
        {"Add of the tray program", L"Tray.exe", "2|0 2|1 2|0 2|1"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const Cause cause = CauseNow();
        if (step.added)
            ASSERT_TRUE(stage.Monitor(step.added));
        else
            stage.focusgate.Command(IDC_CLEAR);
        EXPECT_TRUE(Settles(tray, step.received, cause, GetTickCount64()));
    }
}

// The tray program's window shown while it is in front, as its menu's "Open" does with
// the same window: from then on it is its program's window, unmonitored here, and the
// voice changer goes off.
TEST_F(ShellTransitTest, ATrayWindowShownInFrontCountsAsItsProgram)
{
    if (TrayMenusCanWedgeThisWine())
        GTEST_SKIP() << TRAY_MENUS_SKIPPED;
    const HWND tray = StartTrayProgram();
    ASSERT_NE(tray, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartInGame());
    ASSERT_TRUE(OpensTrayMenu(tray, "2|0 2|1"));
    ASSERT_TRUE(ClosesTrayMenu(tray, "2|0 2|1"));
    const Cause cause = CauseNow();
    PostMessageW(tray, TRAY_SHOW_WINDOW, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tray) != FALSE; })) << "the window was not shown";
    EXPECT_TRUE(Settles(tray, "2|0 2|1 2|0", cause, GetTickCount64()));
}

// A voice changer that comes up while Alt+Tab is held is set by the application before
// it: taken to be on, it is left on over Game.exe and switched off over Other.exe. Wine
// now and then hands the foreground to a program just started, the stand-in too, though
// it shows its window without activating it: the case is then played again.
TEST_F(ShellTransitTest, AVoiceChangerComingUpMeanwhileIsSetByTheApplicationBefore)
{
    const struct {
        const wchar_t* before;
        const char* received;
    } cases[] = {{L"Game.exe", ""}, {L"Other.exe", "2|0"}};
    ASSERT_TRUE(stage.StartFocusgate());
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    const HWND dialog = stage.Dialog();
    const HWND transit = Shell(TASK_VIEW_10);
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.before));
        PlayUntilThePremiseHolds("the transit window stayed in front while the voice changer came up", [&](bool* held) {
            stage.changer.Stop();
            ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog); }, NEXT_CHECK_DEADLINE_MS))
                << "no check saw the voice changer absent";
            ASSERT_TRUE(BringToFront(stage.Window(c.before)));
            ASSERT_TRUE(BringToFront(transit));

            ASSERT_TRUE(stage.StartChanger());
            ASSERT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }, NEXT_CHECK_DEADLINE_MS))
                << "no check found the voice changer";
            stage.changer.WaitForPayloadCount(PayloadCount(c.received));
            // Hidden for longer than a check period: a check has found the voice changer,
            // as a blinking warning would have shown meanwhile.
            bool stayed = true;
            bool found = true;
            const bool quiet = HoldsFor(
                [&] {
                    stayed = stayed && GetForegroundWindow() == transit;
                    found = found && !WarningShows(dialog);
                    return !stayed || stage.Received() == c.received;
                },
                LONGER_THAN_A_CHECK_MS);
            *held = stayed;
            if (!stayed) {
                std::printf("the transit window left the front: played again\n");
                return;
            }
            EXPECT_TRUE(quiet) << "received " << stage.Received();
            EXPECT_TRUE(found) << "the warning showed again: no check found the voice changer";
        });
        ASSERT_FALSE(HasFatalFailure());
    }
}

} // namespace
