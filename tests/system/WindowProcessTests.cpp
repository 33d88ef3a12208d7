// Which process stands behind a window: the owner, or for a frame of the frame host the
// packaged app whose window is inside it, or for a ghost the hung window it stands for,
// and none for a transit window of the shell; and which programs are Windows' panels.
// Frames and windows of this process, with children from this process and from stand-in
// packaged apps (TestApp.exe copies).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FramedApps.h"
#include "TestSupport.h"
#include "system/WindowProcess.h"

namespace {

constexpr wchar_t PLAIN_CLASS[] = L"FocusgatePlainWindow";
// A child class of no meaning to the resolution.
constexpr wchar_t OTHER_CHILD_CLASS[] = L"FocusgateOtherChild";

void RegisterClassOnce(const wchar_t* name)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassW(&windowClass); // a second call finds it registered
}

// A top-level window of this process, destroyed on scope exit with its children.
class OwnWindow {
public:
    explicit OwnWindow(const wchar_t* className)
    {
        RegisterClassOnce(className);
        window = CreateWindowExW(0, className, L"Resolution test", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~OwnWindow() { DestroyWindow(window); }
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    HWND Get() const { return window; }

private:
    HWND window = nullptr;
};

enum class Child {
    OwnAppWindow,     // this process's window of the packaged app's class
    OtherAppWindow,   // a stand-in packaged app's window
    OtherPlainWindow, // another process's child of another class
};

enum class Behind { ThisProcess, App, None };

struct ResolutionCase {
    const char* name;
    const wchar_t* parentClass;
    std::vector<Child> children;
    Behind expected;
    WindowKind kind;
};

void PrintTo(const ResolutionCase& c, std::ostream* out)
{
    *out << c.name;
}

// The frame's class is written here, not taken from the program.
constexpr wchar_t FRAME[] = L"ApplicationFrameWindow";
constexpr auto ORDINARY = WindowKind::Ordinary;
constexpr auto APP_FRAME = WindowKind::AppFrame;

const ResolutionCase RESOLUTION_CASES[] = {
    {"PlainWindow", PLAIN_CLASS, {}, Behind::ThisProcess, ORDINARY},
    {"PlainWindowHoldingAnAppWindow", PLAIN_CLASS, {Child::OtherAppWindow}, Behind::ThisProcess, ORDINARY},
    {"EmptyFrame", FRAME, {}, Behind::ThisProcess, APP_FRAME},
    {"FrameHoldingItsHostsOwnAppClassChild", FRAME, {Child::OwnAppWindow}, Behind::ThisProcess, APP_FRAME},
    {"FrameHoldingAnotherProcesssChildOfAnotherClass",
     FRAME,
     {Child::OtherPlainWindow},
     Behind::ThisProcess,
     APP_FRAME},
    {"FrameHoldingAnAppWindow", FRAME, {Child::OtherAppWindow}, Behind::App, APP_FRAME},
    {"FrameHoldingTheHostsChildThenAnAppWindow",
     FRAME,
     {Child::OwnAppWindow, Child::OtherAppWindow},
     Behind::App,
     APP_FRAME},
    {"FrameHoldingAnAppWindowThenTheHostsChild",
     FRAME,
     {Child::OtherAppWindow, Child::OwnAppWindow},
     Behind::App,
     APP_FRAME},
    // Classes that begin like the frame's, or differ in letter case, are no frame: the class
    // is compared whole and exactly.
    {"LongerClassHoldingAnAppWindow",
     L"ApplicationFrameWindowX",
     {Child::OtherAppWindow},
     Behind::ThisProcess,
     ORDINARY},
    {"ShorterClassHoldingAnAppWindow",
     L"ApplicationFrameWindo",
     {Child::OtherAppWindow},
     Behind::ThisProcess,
     ORDINARY},
    {"OtherCaseClassHoldingAnAppWindow",
     L"applicationFrameWindow",
     {Child::OtherAppWindow},
     Behind::ThisProcess,
     ORDINARY},
    // The transit rule does not look at who owns the window, so nothing is read behind it.
    {"ShellTransitWindow", L"Shell_TrayWnd", {Child::OtherAppWindow}, Behind::None, WindowKind::ShellTransit},
};

class WindowProcessTest : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(WindowProcessTest, ReadsTheProcessBehindTheWindow)
{
    const ResolutionCase& c = GetParam();
    OwnWindow parent(c.parentClass);
    ASSERT_NE(parent.Get(), nullptr);
    // Ended before the parent goes, so no destruction waits on another process.
    std::vector<FramedApp> apps(c.children.size());
    DWORD appId = 0;
    for (std::size_t i = 0; i < c.children.size(); ++i) {
        switch (c.children[i]) {
        case Child::OwnAppWindow:
            RegisterClassOnce(APP_CORE_WINDOW_CLASS);
            ASSERT_NE(CreateWindowExW(0, APP_CORE_WINDOW_CLASS, L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent.Get(),
                                      nullptr, GetModuleHandleW(nullptr), nullptr),
                      nullptr);
            break;
        case Child::OtherAppWindow:
            ASSERT_TRUE(apps[i].Start(BuiltProgram(L"TestApp.exe"), parent.Get()));
            appId = apps[i].Id();
            break;
        case Child::OtherPlainWindow:
            ASSERT_TRUE(apps[i].Start(BuiltProgram(L"TestApp.exe"), parent.Get(), OTHER_CHILD_CLASS));
            break;
        }
    }

    const WindowProcess behind = ReadWindowProcess(parent.Get());
    const DWORD expected[] = {GetCurrentProcessId(), appId, 0};
    EXPECT_EQ(behind.processId, expected[static_cast<int>(c.expected)]);
    EXPECT_EQ(behind.kind, c.kind);
}

// Children are created in the order given: the host's own child is passed over whichever comes first.
INSTANTIATE_TEST_SUITE_P(Cases, WindowProcessTest, ::testing::ValuesIn(RESOLUTION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The app leaving its frame (suspended, minimised, closed) gives the frame back to the host.
TEST(WindowProcess, AFrameWhoseAppHasEndedIsItsHost)
{
    OwnWindow frame(APP_FRAME_CLASS);
    FramedApp app;
    ASSERT_TRUE(app.Start(BuiltProgram(L"TestApp.exe"), frame.Get()));
    ASSERT_EQ(FramedAppProcess(frame.Get()), app.Id());
    ASSERT_TRUE(app.End());
    EXPECT_EQ(FramedAppProcess(frame.Get()), GetCurrentProcessId());
    EXPECT_EQ(ReadWindowProcess(frame.Get()).processId, GetCurrentProcessId());
}

// Windows' panels by the file name of their program, in any letter case; the programs
// in which the user does something are not panels, nor names that only look alike. The
// names are written here, not taken from the program.
TEST(WindowProcess, OnlyThePanelProgramsOfWindowsArePanels)
{
    const struct {
        const wchar_t* path;
        bool panel;
    } cases[] = {
        {L"C:\\Windows\\SystemApps\\ShellHost\\ShellHost.exe", true},
        {L"C:\\Windows\\SystemApps\\ShellExperienceHost_cw5n1h2txyewy\\ShellExperienceHost.exe", true},
        {L"C:\\Program Files\\WindowsApps\\Microsoft.XboxGamingOverlay_7.0_x64\\GameBar.exe", true},
        {L"C:\\Windows\\SystemApps\\ScreenClippingHost.exe", true},
        {L"C:\\Windows\\SystemApps\\MicrosoftWindows.Client.CBS_cw5n1h2txyewy\\TextInputHost.exe", true},
        {L"C:\\Program Files\\WindowsApps\\MicrosoftWindows.Client.WebExperience\\Dashboard\\Widgets.exe", true},
        {L"C:\\Program Files\\WindowsApps\\MicrosoftWindows.Client.WebExperience\\Dashboard\\WidgetBoard.exe", true},
        {L"C:\\Windows\\System32\\CredentialUIBroker.exe", true},
        // Windows reports these names in varying case.
        {L"C:\\Windows\\SystemApps\\SHELLEXPERIENCEHOST.EXE", true},
        {L"Z:\\panels\\gamebar.EXE", true},
        {L"shellhost.exe", true}, // no backslash: the whole text is the name
        {L"C:\\WINDOWS\\system32\\credentialuibroker.exe", true},
        // Programs of Windows in which the user does something.
        {L"C:\\Windows\\SystemApps\\StartMenuExperienceHost.exe", false},
        {L"C:\\Windows\\SystemApps\\SearchHost.exe", false},
        {L"C:\\Windows\\SystemApps\\SearchApp.exe", false},
        {L"C:\\Windows\\SystemApps\\LockApp.exe", false},
        {L"C:\\Windows\\System32\\SnippingTool.exe", false},
        {L"C:\\Windows\\ImmersiveControlPanel\\SystemSettings.exe", false},
        {L"C:\\Windows\\explorer.exe", false},
        // The widgets' background service; the elevation prompt, asked for by the user.
        {L"C:\\Program Files\\WindowsApps\\MicrosoftWindows.Client.WebExperience\\Dashboard\\WidgetService.exe", false},
        {L"C:\\Windows\\System32\\consent.exe", false},
        // Look-alikes: longer, shorter, the name in a folder's name, a forward slash.
        {L"C:\\Games\\GameBar.exe.exe", false},
        {L"C:\\Games\\MyGameBar.exe", false},
        {L"C:\\Games\\GameBar.ex", false},
        {L"C:\\GameBar.exe\\Game.exe", false},
        {L"C:\\Games/GameBar.exe", false},
        {L"C:\\Windows\\", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsShellPanelPath(c.path), c.panel) << testing::PrintToString(std::wstring(c.path));
}

TEST(WindowProcess, NoWindowIsNoProcess)
{
    const WindowProcess behind = ReadWindowProcess(nullptr);
    EXPECT_EQ(behind.processId, 0u);
    EXPECT_EQ(behind.kind, WindowKind::Ordinary);
}

// Looking into the same frame again, as the watcher does on every pass while it stays in
// front, follows the app out and back in, also behind a window of that class that the
// host holds itself: a look that stopped at the first child would miss both.
TEST(WindowProcess, LookingAgainFollowsTheAppInAndOut)
{
    for (const bool hostChildFirst : {false, true}) {
        SCOPED_TRACE(hostChildFirst ? "behind the host's own child" : "alone in the frame");
        OwnWindow frame(APP_FRAME_CLASS);
        if (hostChildFirst) {
            RegisterClassOnce(APP_CORE_WINDOW_CLASS);
            ASSERT_NE(CreateWindowExW(0, APP_CORE_WINDOW_CLASS, L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, frame.Get(),
                                      nullptr, GetModuleHandleW(nullptr), nullptr),
                      nullptr);
        }
        FramedApp app;
        ASSERT_TRUE(app.Start(BuiltProgram(L"TestApp.exe"), frame.Get()));
        WindowProcess behind = ReadWindowProcess(frame.Get());
        ASSERT_EQ(behind.processId, app.Id());
        EXPECT_FALSE(LookIntoFrameAgain(behind)) << "the app stays";

        ASSERT_TRUE(app.End());
        EXPECT_TRUE(LookIntoFrameAgain(behind)) << "the app left";
        EXPECT_EQ(behind.processId, GetCurrentProcessId());
        EXPECT_FALSE(LookIntoFrameAgain(behind)) << "the frame stays empty";

        FramedApp next;
        ASSERT_TRUE(next.Start(BuiltProgram(L"TestApp.exe"), frame.Get()));
        EXPECT_TRUE(LookIntoFrameAgain(behind)) << "an app joined";
        EXPECT_EQ(behind.processId, next.Id());
        EXPECT_FALSE(LookIntoFrameAgain(behind)) << "the app stays";
        ASSERT_TRUE(next.End());
    }
}

// The ghost's class, written here, not taken from the program.
constexpr wchar_t GHOST[] = L"Ghost";

// What the resolver handed in answers, and the window it was last asked about.
HWND hungWindow = nullptr;
HWND askedAbout = nullptr;

HWND ResolveToHungWindow(HWND ghost)
{
    askedAbout = ghost;
    return hungWindow;
}

// A ghost of this process stands over windows of others, so a reading of the ghost's own
// owner shows. The hung window is read as if it were in front itself; one that is not
// known (no answer, gone, a ghost itself, a transit window) leaves nobody behind the
// ghost, as a transit window does. appWindow is then the window whose owner processId
// is. Under Wine user32 has no HungWindowFromGhostWindow; on Windows it gives null for a
// window of that class that the window manager did not make: either way the real lookup
// finds nothing here.
TEST(WindowProcess, AGhostIsReadAsTheHungWindowItStandsFor)
{
    FrameHostProcess host;
    ASSERT_TRUE(host.Start(L"Hung frame", 2));
    FramedApp framed;
    ASSERT_TRUE(framed.Start(BuiltProgram(L"TestApp.exe"), host.Frame(0)));
    RunningApp hungApp;
    ASSERT_TRUE(hungApp.Start(BuiltProgram(L"TestApp.exe"), L"Hung app"));
    OwnWindow ghost(GHOST);
    OwnWindow otherGhost(GHOST);
    OwnWindow transit(L"Shell_TrayWnd");
    HWND gone = nullptr;
    {
        OwnWindow destroyed(PLAIN_CLASS);
        gone = destroyed.Get();
    }
    ASSERT_NE(ghost.Get(), nullptr);
    const DWORD hostId = WindowOwner(host.Frame(0));
    ASSERT_NE(hostId, 0u);

    constexpr GhostResolver REAL_LOOKUP = HungWindowOfGhost;
    const struct {
        const char* name;
        GhostResolver resolver;
        HWND hung;
        WindowKind kind;
        DWORD processId;
        HWND frame;
    } cases[] = {
        {"the real lookup", REAL_LOOKUP, nullptr, WindowKind::ShellTransit, 0, nullptr},
        {"no answer", ResolveToHungWindow, nullptr, WindowKind::ShellTransit, 0, nullptr},
        {"an application's window", ResolveToHungWindow, hungApp.window, WindowKind::Ordinary, hungApp.process.Id(),
         nullptr},
        {"a frame holding an app", ResolveToHungWindow, host.Frame(0), WindowKind::AppFrame, framed.Id(),
         host.Frame(0)},
        {"an empty frame", ResolveToHungWindow, host.Frame(1), WindowKind::AppFrame, hostId, host.Frame(1)},
        {"a window gone", ResolveToHungWindow, gone, WindowKind::ShellTransit, 0, nullptr},
        {"another ghost", ResolveToHungWindow, otherGhost.Get(), WindowKind::ShellTransit, 0, nullptr},
        {"a transit window", ResolveToHungWindow, transit.Get(), WindowKind::ShellTransit, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hungWindow = c.hung;
        askedAbout = nullptr;
        const WindowProcess behind = ReadWindowProcess(ghost.Get(), c.resolver);
        EXPECT_EQ(behind.kind, c.kind);
        EXPECT_EQ(behind.processId, c.processId);
        EXPECT_EQ(behind.frame, c.frame);
        if (c.processId) {
            EXPECT_EQ(WindowOwner(behind.appWindow), c.processId) << "appWindow must be the window processId owns";
        } else {
            EXPECT_EQ(behind.appWindow, nullptr);
        }
        if (c.resolver == ResolveToHungWindow) {
            EXPECT_EQ(askedAbout, ghost.Get());
        }
    }
}

// Only a window of exactly the ghost's class is resolved: the resolver is not asked for
// any other, and each is read by its own owner.
TEST(WindowProcess, OnlyTheGhostsClassIsResolved)
{
    RunningApp hungApp;
    ASSERT_TRUE(hungApp.Start(BuiltProgram(L"TestApp.exe"), L"Not behind"));
    hungWindow = hungApp.window;
    for (const wchar_t* className : {PLAIN_CLASS, L"GhostX", L"Ghos", L"GhostWindow"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(className)));
        OwnWindow window(className);
        askedAbout = nullptr;
        const WindowProcess behind = ReadWindowProcess(window.Get(), ResolveToHungWindow);
        EXPECT_EQ(behind.kind, WindowKind::Ordinary);
        EXPECT_EQ(behind.processId, GetCurrentProcessId());
        EXPECT_EQ(behind.appWindow, window.Get());
        EXPECT_EQ(askedAbout, nullptr);
    }
}

// Behind a ghost, looking into the frame again looks into the hung frame, not into the
// ghost, which holds no app window of its own: the app stays, then leaves it.
TEST(WindowProcess, LookingAgainBehindAGhostLooksIntoTheHungFrame)
{
    FrameHostProcess host;
    ASSERT_TRUE(host.Start(L"Hung frame again", 1));
    FramedApp framed;
    ASSERT_TRUE(framed.Start(BuiltProgram(L"TestApp.exe"), host.Frame(0)));
    OwnWindow ghost(GHOST);
    hungWindow = host.Frame(0);
    WindowProcess behind = ReadWindowProcess(ghost.Get(), ResolveToHungWindow);
    ASSERT_EQ(behind.processId, framed.Id());
    EXPECT_FALSE(LookIntoFrameAgain(behind)) << "the app stays in the hung frame";
    EXPECT_EQ(behind.processId, framed.Id());

    ASSERT_TRUE(framed.End());
    EXPECT_TRUE(LookIntoFrameAgain(behind)) << "the app left the hung frame";
    EXPECT_EQ(behind.processId, WindowOwner(host.Frame(0)));
    EXPECT_EQ(behind.appWindow, host.Frame(0));
}

} // namespace
