// Input of every shape: command lines, window messages from another process with
// parameters Focusgate never sends itself, and executable paths outside ASCII and
// outside the Basic Multilingual Plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ReliabilitySupport.h"
#include "activation/ChangerControl.h"
#include "core/SharedState.h"
#include "resources/resource.h"
#include "ui/SingleInstance.h"

namespace {

constexpr WPARAM ALL_ONES = ~static_cast<WPARAM>(0);

COLORREF ScreenColour(POINT at)
{
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

struct CommandLineCase {
    const char* name;
    std::wstring arguments; // after the program name and one blank
    bool plain;
};

void PrintTo(const CommandLineCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Only whether any text follows the program name matters: the plain look, or not.
TEST_P(CommandLine, OnlyWhetherTextFollowsMattersAndTheCloseExitsWithZero)
{
    const CommandLineCase& c = GetParam();
    Stage stage;
    ASSERT_TRUE(stage.StartFocusgate(c.arguments));
    ASSERT_TRUE(BringToFront(stage.Dialog()));
    POINT corner{2, 2}; // a corner of the client area that no control covers
    ClientToScreen(stage.Dialog(), &corner);
    const COLORREF wanted = c.plain ? GetSysColor(COLOR_3DFACE) : FOCUSGATE_BACKGROUND;
    COLORREF seen = 0;
    EXPECT_TRUE(PumpUntil([&] { return (seen = ScreenColour(corner)) == wanted; }))
        << "background 0x" << std::hex << seen << ", wanted 0x" << wanted;
    ExpectCleanClose(stage.focusgate);
}

// CreateProcessW takes up to 32,767 code units; the program's quoted path fits beside these.
const std::wstring LONG_TEXT(30000, L'x');
const std::wstring LONG_BLANKS_THEN_TEXT = std::wstring(30000, L' ') + L"x";

INSTANTIATE_TEST_SUITE_P(
    Shapes, CommandLine,
    ::testing::Values(CommandLineCase{"Empty", L"", false}, CommandLineCase{"Blanks", L"     ", false},
                      CommandLineCase{"VeryLong", LONG_TEXT, true},
                      CommandLineCase{"VeryLongBlanksThenALetter", LONG_BLANKS_THEN_TEXT, true},
                      CommandLineCase{"NonAscii", L"\u00FCn\u00EFc\u00F8d\u00E9 \u65E5\u672C\u8A9E", true},
                      CommandLineCase{"OutsideTheBmp", L"\U0001F600", true},
                      CommandLineCase{"LoneSurrogate", L"\xD800", true}, CommandLineCase{"Quotes", L"\"\"", true}),
    [](const auto& info) { return std::string(info.param.name); });

// What a message from outside should leave behind, as the dialog procedure handles it.
enum class Effect {
    Nothing,
    OnPicture,
    OffPicture,
    ListCleared,
    Restored,   // the minimised window comes back, in front
    AnswersYes, // sent, it is answered with a non-zero result
    Ends,       // the process ends with 0 as on a close, sending nothing more
};

struct MessageCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Effect effect;
};

// The message delivered, the stage's Focusgate must end with 0 within the close bound,
// and the stand-in have heard nothing from it since its start-up's "2|0".
void ExpectEndedWithNothingSent(Stage& stage, const std::function<void()>& deliver)
{
    DWORD exitCode = 1;
    double endMs = 0;
    ULONGLONG stalledMs = 0;
    ASSERT_TRUE(EndTimed(stage.focusgate, deliver, &exitCode, &endMs, &stalledMs))
        << "not ended within " << CLOSE_BOUND_MS << " ms and " << stalledMs << " ms of stalls";
    std::printf("ended %.0f ms after the message\n", endMs);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(stage.Received(), "2|0") << "a command after the message";
}

TEST(MessagesFromAnotherProcess, AreHandledAsTheirNumberSaysAndLeaveTheProgramWorking)
{
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    FocusgateProcess& focusgate = stage.focusgate;
    HWND dialog = stage.Dialog(); // a new one after each case that ends the process
    ASSERT_TRUE(BringToFront(stage.Window(L"Other.exe")));
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));

    // WM_COPYDATA is copied across processes by the system, so its lParam must be real.
    char payload[] = "2|1";
    COPYDATASTRUCT command{CHANGER_COPYDATA_TAG, 3, payload};
    COPYDATASTRUCT empty{ALL_ONES, 0, nullptr};
    const auto junk = static_cast<LPARAM>(ALL_ONES);
    const UINT comeForward = RegisterComeForwardMessage();
    ASSERT_NE(comeForward, 0u);
    const MessageCase cases[] = {
        {"check with junk parameters", UM_CHECK_CHANGER, ALL_ONES, junk, Effect::Nothing},
        {"show ON with junk parameters", UM_SHOW_ON, 1234, junk, Effect::OnPicture},
        {"show OFF with junk parameters", UM_SHOW_OFF, ALL_ONES, 1, Effect::OffPicture},
        {"the changer's own command", WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&command), Effect::Nothing},
        {"an empty WM_COPYDATA", WM_COPYDATA, ALL_ONES, reinterpret_cast<LPARAM>(&empty), Effect::Nothing},
        {"OK with a junk control", WM_COMMAND, MAKEWPARAM(IDOK, 0xFFFF), junk, Effect::Nothing},
        {"Cancel", WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0, Effect::Nothing},
        {"an unknown command", WM_COMMAND, MAKEWPARAM(0xFFFF, 0xFFFF), junk, Effect::Nothing},
        {"Clear with a junk notification", WM_COMMAND, MAKEWPARAM(IDC_CLEAR, 0xFFFF), junk, Effect::ListCleared},
        {"a colour request with a junk device context", WM_CTLCOLORSTATIC, 0x1234, junk, Effect::Nothing},
        {"a dialog colour request with none", WM_CTLCOLORDLG, 0, 0, Effect::Nothing},
        {"the next private number", UM_SHOW_OFF + 1, ALL_ONES, junk, Effect::Nothing},
        {"an application message", WM_APP + 7, ALL_ONES, junk, Effect::Nothing},
        {"a registered-range message", 0xC123, ALL_ONES, junk, Effect::Nothing},
        {"a timer nobody set", WM_TIMER, 0xFFFF, 0, Effect::Nothing},
        {"a timer callback nobody set", WM_TIMER, 1, 0x12345678, Effect::Nothing},
        {"a second start's come-forward with junk parameters", comeForward, ALL_ONES, junk, Effect::Restored},
        {"an installer's question before it closes programs", WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP,
         Effect::AnswersYes},
        {"the end of the session called off", WM_ENDSESSION, FALSE, ENDSESSION_CLOSEAPP, Effect::Nothing},
        {"a shut-down, whose end the system makes", WM_ENDSESSION, TRUE, 0, Effect::Nothing},
        {"a log-off, whose end the system makes", WM_ENDSESSION, TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF),
         Effect::Nothing},
        {"an installer closing it", WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, Effect::Ends},
        {"an installer closing it in a critical shut-down", WM_ENDSESSION, TRUE,
         ENDSESSION_CLOSEAPP | static_cast<LPARAM>(ENDSESSION_CRITICAL), Effect::Ends},
    };

    bool onShows = false;
    for (const MessageCase& c : cases) {
        for (const bool posted : {false, true}) {
            if (posted && c.message == WM_COPYDATA)
                continue; // the system refuses to post it: its data would outlive the call
            SCOPED_TRACE(testing::Message() << c.name << (posted ? ", posted" : ", sent"));
            if (MonitoredLines(dialog).empty()) {
                ASSERT_TRUE(stage.Monitor(L"Game.exe"));
            }
            if (c.effect == Effect::Restored) {
                ShowWindow(dialog, SW_MINIMIZE);
                ASSERT_TRUE(PumpUntil([&] { return IsIconic(dialog) != FALSE; })) << "not minimised";
            }
            LRESULT answer = 0;
            const auto deliver = [&] {
                if (posted)
                    EXPECT_TRUE(PostMessageW(dialog, c.message, c.wParam, c.lParam));
                else
                    answer = SendMessageW(dialog, c.message, c.wParam, c.lParam);
            };
            if (c.effect == Effect::Ends) {
                ASSERT_NO_FATAL_FAILURE(ExpectEndedWithNothingSent(stage, deliver));
                // A new stand-in logs afresh: the next case starts from "2|0" again.
                stage.changer.Stop();
                ASSERT_TRUE(stage.StartBesideChanger());
                ASSERT_TRUE(stage.Monitor(L"Game.exe"));
                dialog = stage.Dialog();
                onShows = false;
                continue;
            }
            deliver();
            if (c.effect == Effect::AnswersYes && !posted) {
                EXPECT_NE(answer, 0) << "answered no";
            }
            // Whether the window still answers, not how fast: a deadline for a busy machine.
            DWORD_PTR result = 0;
            ASSERT_TRUE(SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, DEFAULT_DEADLINE_MS, &result))
                << "the window stopped answering";
            if (c.effect == Effect::OnPicture)
                onShows = true;
            if (c.effect == Effect::OffPicture)
                onShows = false;
            // Sent messages go before posted ones: the answer to WM_NULL, and the list box's
            // to a read, can come before a posted message is handled, so its effect is
            // waited for.
            EXPECT_TRUE(PumpUntil([&] { return OffPictureShows(dialog) != onShows; })) << "the picture";
            const bool cleared = c.effect == Effect::ListCleared;
            EXPECT_TRUE(PumpUntil([&] { return MonitoredLines(dialog).empty() == cleared; }))
                << (cleared ? "the list was not cleared" : "the list was cleared");
            EXPECT_EQ(stage.Received(), "2|0") << "nothing here asks for a command";
            ASSERT_TRUE(focusgate.Process().Running());
            if (c.effect == Effect::Restored) {
                EXPECT_TRUE(PumpUntil([&] { return !IsIconic(dialog) && GetForegroundWindow() == dialog; }))
                    << (IsIconic(dialog) ? "still minimised" : "restored but not in front");
            }
        }
    }

    // Still working: the watcher switches for the monitored app, and the close is clean.
    ASSERT_TRUE(BringToFront(stage.Window(L"Game.exe")));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2));
    EXPECT_EQ(stage.Received(), "2|0 2|1");
    ExpectCleanClose(focusgate);
}

// Folder and file names outside ASCII, some outside the Basic Multilingual Plane (two
// UTF-16 code units each): each is listed by its exact file name and matched by its path.
TEST(PathsOutsideAscii, AreListedByTheirFileNameAndMatched)
{
    const struct {
        const wchar_t* folder;
        const wchar_t* fileName;
    } apps[] = {
        {L"caf\u00E9", L"Caf\u00E9.exe"},         {L"\u65E5\u672C", L"\u65E5\u672C\u8A9E.exe"},
        {L"g\U0001F3AEme", L"G\U0001F3AEme.exe"}, {L"ext-\U00020000", L"\U00020000\U0002A6D6.exe"},
        {L"combining", L"e\u0301t\u00E9.exe"},
    };
    Stage stage;
    std::vector<const RunningApp*> running;
    for (const auto& app : apps) {
        const std::wstring path = CopyTestApp(app.folder, app.fileName);
        ASSERT_FALSE(path.empty()) << Narrow(app.fileName);
        running.push_back(stage.StartAppFrom(path, L"App " + std::to_wstring(running.size() + 1)));
        ASSERT_TRUE(running.back()) << Narrow(path);
    }
    ASSERT_TRUE(stage.StartApps({L"Other.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    StandInChanger& changer = stage.changer;
    const HWND dialog = stage.Dialog();

    const auto items = SelectorItems(dialog);
    for (const auto& app : apps) {
        SCOPED_TRACE(Narrow(app.fileName));
        EXPECT_EQ(std::count(items.begin(), items.end(), std::wstring(app.fileName)), 1);
        ASSERT_TRUE(stage.Monitor(app.fileName));
    }
    for (std::size_t i = 0; i < std::size(apps); ++i) {
        SCOPED_TRACE(Narrow(apps[i].fileName));
        const std::size_t sent = changer.ReceivedPayloads().size();
        ASSERT_TRUE(BringToFront(running[i]->window));
        ASSERT_TRUE(changer.WaitForPayloadCount(sent + 1));
        EXPECT_EQ(changer.ReceivedPayloads().back(), "2|1");
        ASSERT_TRUE(BringToFront(stage.Window(L"Other.exe")));
        ASSERT_TRUE(changer.WaitForPayloadCount(sent + 2));
        EXPECT_EQ(changer.ReceivedPayloads().back(), "2|0");
    }
}

} // namespace
