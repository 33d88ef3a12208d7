// The running main window, seen from outside as the user sees it: Focusgate.exe runs
// as its own process (beside the stand-in voice changer where that matters), and the
// test reads its windows, sends it keys and messages, and samples the screen.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "PictureColours.h"
#include "ScreenCapture.h"
#include "Stage.h"
#include "TestSupport.h"
#include "core/SharedState.h"
#include "resources/resource.h"
#include "ui/MainDialog.h"

namespace {

constexpr wchar_t WARNING_TEXT[] = L"Sablewren Voice Changer is not running!";

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// Class names compare without regard to case, as the system compares them.
bool SameClass(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The control that has the keyboard focus in the window's thread, also across processes.
HWND FocusIn(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

// The first child with exactly this text.
HWND ChildWithText(HWND parent, const std::wstring& text)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (TextOf(child) == text)
            return child;
    }
    return nullptr;
}

RECT WindowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// A child's rectangle in its parent's client coordinates.
RECT RectInParent(HWND child)
{
    RECT rect = WindowRect(child);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

POINT ClientToScreenPoint(HWND window, POINT point)
{
    ClientToScreen(window, &point);
    return point;
}

Rgb ScreenPixel(POINT at)
{
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return FromColorRef(colour);
}

// What the screen shows in a rectangle, row by row from the top.
std::vector<Rgb> ScreenPixels(const RECT& rect)
{
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    UniqueGdiObject<HBITMAP> capture(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    HGDIOBJ previous = SelectObject(memory, capture.Get());
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    std::vector<Rgb> pixels;
    const auto* quads = static_cast<const RGBQUAD*>(bits);
    for (int i = 0; bits && i < width * height; ++i)
        pixels.push_back(Rgb{quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue});
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Waits until the screen shows the wanted colour there; the last colour seen either way.
Rgb WaitForScreenColour(POINT at, bool (*wanted)(const Rgb&))
{
    Rgb seen{};
    PumpUntil([&] {
        seen = ScreenPixel(at);
        return wanted(seen);
    });
    return seen;
}

// A pause long enough for a late repaint to reach the screen, when checking that none comes.
constexpr DWORD SETTLE_MS = 300;

class MainWindowTest : public ::testing::Test {
protected:
    void StartFocusgate(const std::wstring& arguments = L"")
    {
        ASSERT_TRUE(focusgate.Start(arguments)) << "Focusgate's window did not appear";
    }
    HWND Dialog() const { return focusgate.Dialog(); }

    Stage stage;
    FocusgateProcess& focusgate = stage.focusgate;
};

TEST_F(MainWindowTest, IsAFixedDialogWithTheControlsOfItsTemplate)
{
    StartFocusgate();
    EXPECT_EQ(ClassOf(Dialog()), L"#32770"); // the dialog manager's class
    EXPECT_EQ(TextOf(Dialog()), FOCUSGATE_CAPTION);
    const LONG style = GetWindowLongW(Dialog(), GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU) << "no close box";
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)) << std::hex << style;

    // One control a line, as the template lists them.
    // clang-format off
    const struct { int id; const wchar_t* className; const wchar_t* text; } controls[] = {
        {IDC_RUNNING_APPS, L"ComboBox", nullptr}, // its text is the selected application
        {IDC_REFRESH, L"Button", L"Refresh"},
        {IDC_ADD, L"Button", L"Add"},
        {IDC_MONITORED_APPS, L"ListBox", L""},
        {IDC_CLEAR, L"Button", L"Clear"},
        {IDC_IMAGE_ON, L"Static", L"ON"},
        {IDC_IMAGE_OFF, L"Static", L"OFF"},
    };
    // clang-format on
    for (const auto& control : controls) {
        SCOPED_TRACE(testing::Message() << "control " << control.id);
        HWND window = focusgate.Control(control.id);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(SameClass(ClassOf(window), control.className)) << Narrow(ClassOf(window));
        if (control.text) {
            EXPECT_EQ(TextOf(window), control.text);
        }
        EXPECT_EQ(GetParent(window), Dialog());
    }
}

TEST_F(MainWindowTest, WarningLabelIsWhatIdentifierMinusOneFinds)
{
    StartFocusgate();
    HWND found = GetDlgItem(Dialog(), -1);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(SameClass(ClassOf(found), L"Static"));
    EXPECT_EQ(TextOf(found), WARNING_TEXT); // not the frame or the other two labels
    EXPECT_EQ(GetWindow(Dialog(), GW_CHILD), found) << "the warning label is not the first control";
}

TEST_F(MainWindowTest, TabMovesThroughTheControlsInTemplateOrder)
{
    StartFocusgate();
    ASSERT_TRUE(BringToFront(Dialog()));
    // The initialisation leaves the focus to the dialog manager: the first tab stop.
    ASSERT_TRUE(PumpUntil([&] { return FocusIn(Dialog()) == focusgate.Control(IDC_RUNNING_APPS); }))
        << "focus at start: " << Narrow(ClassOf(FocusIn(Dialog())));

    const int order[] = {IDC_REFRESH, IDC_ADD, IDC_MONITORED_APPS, IDC_CLEAR, IDC_RUNNING_APPS};
    for (int next : order) {
        HWND focused = FocusIn(Dialog());
        EXPECT_EQ(GetNextDlgTabItem(Dialog(), focused, FALSE), focusgate.Control(next));
        // A real Tab key through the program's own loop, not only the system's answer.
        PostMessageW(focused, WM_KEYDOWN, VK_TAB, 0);
        PostMessageW(focused, WM_KEYUP, VK_TAB, 0xC0000001);
        EXPECT_TRUE(PumpUntil([&] { return FocusIn(Dialog()) == focusgate.Control(next); }))
            << "Tab from " << GetDlgCtrlID(focused) << " went to " << GetDlgCtrlID(FocusIn(Dialog())) << " instead of "
            << next;
    }
}

TEST_F(MainWindowTest, OpensCentredOnTheDesktopWindow)
{
    StartFocusgate();
    const RECT desktop = WindowRect(GetDesktopWindow());
    const RECT window = WindowRect(Dialog());
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    std::printf("desktop %ldx%ld, window %dx%d at %ld,%ld\n", desktop.right - desktop.left,
                desktop.bottom - desktop.top, width, height, window.left, window.top);
    EXPECT_EQ(window.left, desktop.left + ((desktop.right - desktop.left) - width) / 2);
    EXPECT_EQ(window.top, desktop.top + ((desktop.bottom - desktop.top) - height) / 2);
    // The primary display is the desktop window's rectangle.
    EXPECT_EQ(desktop.right - desktop.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(desktop.bottom - desktop.top, GetSystemMetrics(SM_CYSCREEN));
}

TEST_F(MainWindowTest, PicturesShareOneSquareInTheFrameBothVisibleAtStart)
{
    StartFocusgate();
    const RECT window = WindowRect(Dialog());
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    const RECT expected{width - 128, (height - PICTURE_SIZE) / 2 - 40, width - 128 + PICTURE_SIZE,
                        (height - PICTURE_SIZE) / 2 - 40 + PICTURE_SIZE};

    for (int id : {IDC_IMAGE_ON, IDC_IMAGE_OFF}) {
        SCOPED_TRACE(testing::Message() << "picture " << id);
        HWND picture = focusgate.Control(id);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(picture, GWL_STYLE)), 0x5000000Eu);
        EXPECT_EQ(GetWindowLongW(picture, GWL_EXSTYLE), 0);
        const RECT at = RectInParent(picture);
        EXPECT_EQ(at.left, expected.left);
        EXPECT_EQ(at.top, expected.top);
        EXPECT_EQ(at.right - at.left, PICTURE_SIZE);
        EXPECT_EQ(at.bottom - at.top, PICTURE_SIZE);
        EXPECT_TRUE(IsWindowVisible(picture));
    }
}

// One way of starting the program and the look it should have.
struct LookCase {
    const wchar_t* arguments; // after the program name and one blank
    const char* name;
    bool plain;
};

void PrintTo(const LookCase& c, std::ostream* out)
{
    *out << c.name;
}

class LookTest : public MainWindowTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(LookTest, BackgroundAndLabelsFollowTheCommandLine)
{
    StartFocusgate(GetParam().arguments);
    const bool plain = GetParam().plain;
    const Rgb background = plain ? FromColorRef(GetSysColor(COLOR_3DFACE)) : DIALOG_BLUE;

    // Corners of the client area that no control covers.
    RECT client{};
    GetClientRect(Dialog(), &client);
    for (const POINT corner : {POINT{2, 2}, POINT{client.right - 3, client.bottom - 3}}) {
        const POINT at = ClientToScreenPoint(Dialog(), corner);
        Rgb seen{};
        PumpUntil([&] { return (seen = ScreenPixel(at)) == background; });
        EXPECT_EQ(seen, background) << "at client " << corner.x << "," << corner.y;
    }

    // The pictures keep their blue square in either look.
    const RECT picture = RectInParent(focusgate.Control(IDC_IMAGE_OFF));
    const POINT pictureCorner = ClientToScreenPoint(Dialog(), {picture.left + 2, picture.top + 2});
    Rgb corner{};
    PumpUntil([&] { return (corner = ScreenPixel(pictureCorner)) == DIALOG_BLUE; });
    EXPECT_EQ(corner, DIALOG_BLUE) << "picture corner";

    // The frame's title: white text on the blue, or the system's dark text on its face colour.
    HWND title = ChildWithText(Dialog(), L"List of monitored applications");
    ASSERT_NE(title, nullptr);
    const Rgb text = plain ? FromColorRef(GetSysColor(COLOR_BTNTEXT)) : Rgb{255, 255, 255};
    int textPixels = 0;
    int whitePixels = 0;
    int backgroundPixels = 0;
    int total = 0;
    std::vector<Rgb> previous;
    // Counted once two captures in a row agree, so a label still being painted is not counted.
    PumpUntil([&] {
        std::vector<Rgb> label = ScreenPixels(WindowRect(title));
        const bool settled = label == previous;
        previous = label;
        total = static_cast<int>(label.size());
        textPixels = whitePixels = backgroundPixels = 0;
        for (const Rgb& pixel : label) {
            textPixels += pixel == text;
            whitePixels += pixel == Rgb{255, 255, 255};
            backgroundPixels += pixel == background;
        }
        return settled && textPixels > 20;
    });
    std::printf("title label: %d pixels, %d in the text colour, %d white, %d background\n", total, textPixels,
                whitePixels, backgroundPixels);
    EXPECT_GT(textPixels, 20) << "no text drawn in " << text;
    EXPECT_GT(backgroundPixels, total / 2) << "the label's background is not the dialog's";
    if (plain) {
        EXPECT_EQ(whitePixels, 0);
    }
}

// MinGW's start-up code drops the blanks (code units up to U+0020) after the program
// name before wWinMain sees the rest; a no-break space is not one of them.
INSTANTIATE_TEST_SUITE_P(CommandLines, LookTest,
                         ::testing::Values(LookCase{L"", "Nothing", false}, LookCase{L"x", "OneLetter", true},
                                           LookCase{L"--any thing", "Words", true},
                                           LookCase{L"   ", "BlanksOnly", false},
                                           LookCase{L"\t \t", "TabsAndBlanks", false},
                                           LookCase{L"\u00A0", "NoBreakSpace", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A rectangle of the screen in the pixels of a picture taken from origin.
RECT InPicture(RECT screen, POINT origin)
{
    OffsetRect(&screen, -origin.x, -origin.y);
    return screen;
}

// Paints the rectangle one colour, all but the pixels in any of the spared rectangles.
void Fill(ScreenPicture& picture, const RECT& rect, COLORREF colour, const std::vector<RECT>& spared = {})
{
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            bool kept = false;
            for (const RECT& other : spared)
                kept = kept || PtInRect(&other, POINT{x, y});
            if (!kept)
                SetPixelAt(picture, x, y, colour);
        }
    }
}

long AreaOf(const RECT& rect)
{
    return static_cast<long>(rect.right - rect.left) * (rect.bottom - rect.top);
}

// ./dev shot saves a picture only once UndrawnPart finds every part drawn. Each fault a
// half-drawn picture was seen with is put into a whole one: a control whose paint never
// came shows the background the dialog erased under it, with the smaller controls on it
// painted (the group box keeps its lists and labels, so only its lines are missing); a
// caption not yet drawn; a dialog whose own background never came, so the screen behind
// it shows between the controls.
TEST_F(MainWindowTest, ShotsTellAWholeWindowFromOneWithAnyPartUnpainted)
{
    ASSERT_TRUE(stage.StartChanger()); // the warning then stays hidden: nothing blinks
    StartFocusgate();
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(1)) << "the start-up switch-off never came";
    const RECT window = WindowRect(Dialog());
    const POINT origin{window.left, window.top};
    ScreenPicture whole;
    std::string missing;
    ASSERT_TRUE(PumpUntil([&] {
        whole = CaptureScreen(window);
        missing = UndrawnPart(Dialog(), whole, origin, FOCUSGATE_BACKGROUND);
        return missing.empty();
    })) << "a drawn window judged not whole: "
        << missing;

    std::vector<HWND> controls;
    std::vector<RECT> rects;
    for (HWND child = GetWindow(Dialog(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child)) {
            controls.push_back(child);
            rects.push_back(InPicture(WindowRect(child), origin));
        }
    }
    ASSERT_EQ(controls.size(), 10u) << "the template's controls less the hidden warning, and the two pictures";
    for (std::size_t i = 0; i < controls.size(); ++i) {
        std::vector<RECT> smaller;
        for (const RECT& other : rects) {
            if (AreaOf(other) < AreaOf(rects[i]))
                smaller.push_back(other);
        }
        ScreenPicture unpainted = whole;
        Fill(unpainted, rects[i], FOCUSGATE_BACKGROUND, smaller);
        const std::string named = UndrawnPart(Dialog(), unpainted, origin, FOCUSGATE_BACKGROUND);
        // The two pictures share one square, so either is named for it.
        const int id = GetDlgCtrlID(controls[i]);
        std::vector<std::string> wanted = {std::to_string(id) + " \"" + Narrow(TextOf(controls[i])) + "\""};
        if (id == IDC_IMAGE_ON || id == IDC_IMAGE_OFF)
            wanted = {std::to_string(IDC_IMAGE_ON) + " \"ON\"", std::to_string(IDC_IMAGE_OFF) + " \"OFF\""};
        const bool found = std::any_of(wanted.begin(), wanted.end(),
                                       [&](const std::string& name) { return named.find(name) != std::string::npos; });
        EXPECT_TRUE(found) << wanted[0] << " left unpainted, judged: " << (named.empty() ? "whole" : named);
    }

    POINT clientOrigin{0, 0};
    ClientToScreen(Dialog(), &clientOrigin);
    ScreenPicture noCaption = whole;
    Fill(noCaption, RECT{0, 0, window.right - window.left, clientOrigin.y - window.top}, RGB(0, 0, 0));
    EXPECT_EQ(UndrawnPart(Dialog(), noCaption, origin, FOCUSGATE_BACKGROUND).rfind("the caption", 0), 0u);

    RECT client{};
    GetClientRect(Dialog(), &client);
    OffsetRect(&client, clientOrigin.x - window.left, clientOrigin.y - window.top);
    ScreenPicture noBackground = whole;
    Fill(noBackground, client, RGB(0, 0, 0), rects);
    EXPECT_EQ(UndrawnPart(Dialog(), noBackground, origin, FOCUSGATE_BACKGROUND).rfind("the background", 0), 0u);
}

TEST_F(MainWindowTest, EnterAndEscapeLeaveTheWindowOpen)
{
    StartFocusgate();
    ASSERT_TRUE(BringToFront(Dialog()));
    HWND selector = focusgate.Control(IDC_RUNNING_APPS);
    ASSERT_TRUE(PumpUntil([&] { return FocusIn(Dialog()) == selector; }));

    // The keys as the keyboard delivers them to the focused control; the Tab after them
    // is handled only once they were, so the moved focus says they have been.
    for (WPARAM key : {VK_RETURN, VK_ESCAPE, VK_TAB}) {
        PostMessageW(selector, WM_KEYDOWN, key, 1);
        PostMessageW(selector, WM_KEYUP, key, 0xC0000001);
    }
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(Dialog()) || FocusIn(Dialog()) == focusgate.Control(IDC_REFRESH); }));
    EXPECT_TRUE(IsWindow(Dialog()));
    EXPECT_TRUE(IsWindowVisible(Dialog()));

    // The commands those keys make, sent straight to the dialog: it is still there on return.
    for (int id : {IDOK, IDCANCEL}) {
        SendMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        EXPECT_TRUE(IsWindow(Dialog())) << "closed by command " << id;
    }
    EXPECT_TRUE(focusgate.Process().Running());
}

TEST_F(MainWindowTest, ClosingEndsTheProcessWithExitCodeZero)
{
    const struct {
        const char* name;
        bool withChanger;
        UINT message;
        WPARAM wParam;
    } ways[] = {
        {"WM_CLOSE, no voice changer", false, WM_CLOSE, 0},
        {"WM_CLOSE beside the voice changer", true, WM_CLOSE, 0},
        {"close box (SC_CLOSE) beside the voice changer", true, WM_SYSCOMMAND, SC_CLOSE},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        Stage closing;
        if (way.withChanger) {
            // The first presence check takes it as on; the recheck switches it off.
            ASSERT_TRUE(closing.StartBesideChanger());
        } else {
            ASSERT_TRUE(closing.StartFocusgate());
        }
        FocusgateProcess& program = closing.focusgate;
        const ULONGLONG start = GetTickCount64();
        PostMessageW(program.Dialog(), way.message, way.wParam, 0);
        DWORD exitCode = 1234;
        ASSERT_TRUE(program.Process().WaitForExit(DEFAULT_DEADLINE_MS, &exitCode));
        std::printf("%s: process ended %llu ms after the close\n", way.name, GetTickCount64() - start);
        EXPECT_EQ(exitCode, 0u);
    }
}

TEST_F(MainWindowTest, ClosingEndsTheProcessWhileTheVoiceChangerHangs)
{
    // The start-up recheck's switch-off command reaches the stand-in, which now sits on it.
    ASSERT_TRUE(stage.StartBesideChanger(L"--block 30000"));
    EXPECT_EQ(stage.Received(), "2|0");

    const ULONGLONG start = GetTickCount64();
    DWORD exitCode = 1234;
    ASSERT_TRUE(focusgate.CloseAndWait(DEFAULT_DEADLINE_MS, &exitCode)) << "still running with the watcher stuck";
    std::printf("closed beside a hung voice changer in %llu ms\n", GetTickCount64() - start);
    EXPECT_EQ(exitCode, 0u);
}

// A plain black window above the pictures, standing in for any window the user drags over them.
class CoveringWindow {
public:
    explicit CoveringWindow(const RECT& screenRect)
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = L"FocusgateTestCover";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, windowClass.lpszClassName, L"",
                                 WS_POPUP, screenRect.left, screenRect.top, screenRect.right - screenRect.left,
                                 screenRect.bottom - screenRect.top, nullptr, nullptr, windowClass.hInstance, nullptr);
        ShowWindow(window, SW_SHOWNOACTIVATE);
        UpdateWindow(window);
    }
    ~CoveringWindow()
    {
        if (window)
            DestroyWindow(window);
    }
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;

private:
    HWND window = nullptr;
};

bool IsBlack(const Rgb& c)
{
    return c == Rgb{0, 0, 0};
}

// The pictures as the screen shows them, while nothing else sends picture messages:
// without a voice changer the program never sends a command, so only this test does.
class PictureOnScreenTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        StartFocusgate();
        const RECT picture = RectInParent(focusgate.Control(IDC_IMAGE_OFF));
        centre = ClientToScreenPoint(Dialog(), {picture.left + PICTURE_SIZE / 2, picture.top + PICTURE_SIZE / 2});
        pictureOnScreen = WindowRect(focusgate.Control(IDC_IMAGE_OFF));
    }

    void ExpectShown(bool on, const char* after)
    {
        bool (*wanted)(const Rgb&) = on ? IsOrange : IsGrey;
        const Rgb first = WaitForScreenColour(centre, wanted);
        EXPECT_TRUE(wanted(first)) << (on ? "ON" : "OFF") << " expected after " << after << ", saw " << first;
        PumpFor(SETTLE_MS); // a late repaint must not turn it over
        const Rgb settled = ScreenPixel(centre);
        EXPECT_TRUE(wanted(settled)) << (on ? "ON" : "OFF") << " expected after " << after << ", then saw " << settled;
        EXPECT_EQ(IsWindowVisible(focusgate.Control(IDC_IMAGE_OFF)) != FALSE, !on);
        EXPECT_TRUE(IsWindowVisible(focusgate.Control(IDC_IMAGE_ON)));
    }

    void RepaintEverything()
    {
        RedrawWindow(Dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }

    void CoverAndUncover()
    {
        RECT over = pictureOnScreen;
        InflateRect(&over, 20, 20);
        CoveringWindow cover(over);
        const Rgb covered = WaitForScreenColour(centre, IsBlack);
        ASSERT_TRUE(IsBlack(covered)) << "the covering window never showed: " << covered;
    }

    POINT centre{};
    RECT pictureOnScreen{};
};

TEST_F(PictureOnScreenTest, ShowsTheLastCommandThroughRepaintsAndUncovering)
{
    ExpectShown(false, "start-up");

    SendMessageW(Dialog(), UM_SHOW_ON, 0, 0);
    ExpectShown(true, "UM_SHOW_ON");
    RepaintEverything();
    ExpectShown(true, "a full repaint");
    CoverAndUncover();
    ExpectShown(true, "being covered and uncovered");

    SendMessageW(Dialog(), UM_SHOW_OFF, 0, 0);
    ExpectShown(false, "UM_SHOW_OFF");
    RepaintEverything();
    ExpectShown(false, "a full repaint");
    CoverAndUncover();
    ExpectShown(false, "being covered and uncovered");

    SendMessageW(Dialog(), UM_SHOW_ON, 0, 0);
    ExpectShown(true, "UM_SHOW_ON again");
}

} // namespace
