// Which process stands behind a window: the owner, or for a frame of the frame host the
// packaged app whose window is inside it. Frames and windows of this process, with
// children from this process and from stand-in packaged apps (TestApp.exe copies).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FramedApps.h"
#include "TestSupport.h"
#include "core/WindowProcess.h"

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

enum class Behind { ThisProcess, App };

struct ResolutionCase {
    const char* name;
    bool frame; // the parent has the frame's class
    std::vector<Child> children;
    Behind expected;
};

void PrintTo(const ResolutionCase& c, std::ostream* out)
{
    *out << c.name;
}

const ResolutionCase RESOLUTION_CASES[] = {
    {"PlainWindow", false, {}, Behind::ThisProcess},
    {"PlainWindowHoldingAnAppWindow", false, {Child::OtherAppWindow}, Behind::ThisProcess},
    {"EmptyFrame", true, {}, Behind::ThisProcess},
    {"FrameHoldingItsHostsOwnAppClassChild", true, {Child::OwnAppWindow}, Behind::ThisProcess},
    {"FrameHoldingAnotherProcesssChildOfAnotherClass", true, {Child::OtherPlainWindow}, Behind::ThisProcess},
    {"FrameHoldingAnAppWindow", true, {Child::OtherAppWindow}, Behind::App},
    {"FrameHoldingTheHostsChildThenAnAppWindow", true, {Child::OwnAppWindow, Child::OtherAppWindow}, Behind::App},
    {"FrameHoldingAnAppWindowThenTheHostsChild", true, {Child::OtherAppWindow, Child::OwnAppWindow}, Behind::App},
};

class WindowProcessTest : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(WindowProcessTest, ReadsTheProcessBehindTheWindow)
{
    const ResolutionCase& c = GetParam();
    OwnWindow parent(c.frame ? APP_FRAME_CLASS : PLAIN_CLASS);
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
    EXPECT_EQ(behind.processId, c.expected == Behind::App ? appId : GetCurrentProcessId());
    EXPECT_EQ(behind.frame, c.frame);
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

TEST(WindowProcess, NoWindowIsNoProcess)
{
    const WindowProcess behind = ReadWindowProcess(nullptr);
    EXPECT_EQ(behind.processId, 0u);
    EXPECT_FALSE(behind.frame);
}

} // namespace
