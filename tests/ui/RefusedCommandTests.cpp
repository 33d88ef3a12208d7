// Commands that Windows refuses, inside a real main dialog created in this process with
// its workers: what the window shows and what the program believes while the voice
// changer's window takes no commands (it runs as administrator and Focusgate does not),
// and how it recovers. Wine refuses no message, so the commands go through a sender
// that fails as Windows fails them; the voice changer's window is a real one.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ChangerWindow.h"
#include "FocusgateWindow.h"
#include "InProcessDialog.h"
#include "Stage.h"
#include "Text.h"
#include "activation/ChangerControl.h"
#include "activation/PresenceCheck.h"
#include "core/Owners.h"
#include "core/SharedState.h"
#include "resources/resource.h"
#include "system/ProcessPath.h"

namespace {

// A blink comes at the next check, about a second after the last one.
constexpr DWORD NEXT_CHECK_DEADLINE_MS = 3000;
// A label that blinks is hidden after one check in two: three checks show it.
constexpr int STEADY_CHECKS = 3;

// The payloads the refusing sender was given; written on the watcher thread.
CRITICAL_SECTION refusedLock;
std::string refusedPayloads;

// Delivers nothing and fails as SendMessageW fails for a window of an elevated program.
LRESULT WINAPI RefuseSend(HWND, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        CriticalSectionGuard guard(refusedLock);
        refusedPayloads.append(static_cast<const char*>(data.lpData), data.cbData);
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

std::string RefusedPayloads()
{
    CriticalSectionGuard guard(refusedLock);
    return refusedPayloads;
}

bool OnlySwitchOffs(const std::string& payloads)
{
    for (std::size_t at = 0; at < payloads.size(); at += 3) {
        if (payloads.compare(at, 3, "2|0") != 0)
            return false;
    }
    return payloads.size() % 3 == 0;
}

// Counts the presence checks the poller has the dialog run and notes what the warning
// label shows right after each, so a test can tell that checks ran and what each left.
class PresenceCheckCounter {
public:
    explicit PresenceCheckCounter(HWND subclassed) : dialog(subclassed)
    {
        count = 0;
        labelAfter.clear();
        original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PresenceCheckCounter::Count)));
    }
    ~PresenceCheckCounter()
    {
        if (IsWindow(dialog))
            SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    }
    PresenceCheckCounter(const PresenceCheckCounter&) = delete;
    PresenceCheckCounter& operator=(const PresenceCheckCounter&) = delete;

    static int Checks() { return count; }
    // For each check, the label's text if it showed after the check, else "hidden".
    static const std::vector<std::string>& LabelAfterEach() { return labelAfter; }

private:
    static LRESULT CALLBACK Count(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        const LRESULT result = CallWindowProcW(original, window, message, wParam, lParam);
        if (message == UM_CHECK_CHANGER) {
            ++count;
            HWND label = GetDlgItem(window, WARNING_LABEL_ID);
            wchar_t text[128] = {};
            GetWindowTextW(label, text, 128);
            labelAfter.push_back(IsWindowVisible(label) ? Narrow(text) : "hidden");
        }
        return result;
    }

    HWND dialog;
    static inline WNDPROC original = nullptr;
    // The dialog's thread, the test's own.
    static inline int count = 0;
    static inline std::vector<std::string> labelAfter;
};

// The main dialog as wWinMain creates it, shown, beside a voice changer window on this
// thread; the commands are refused while Refuse(true) holds.
class RefusedCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitializeCriticalSection(&refusedLock);
        refusedPayloads.clear();
        changer = std::make_unique<ChangerWindow>();
    }

    void TearDown() override
    {
        EXPECT_TRUE(mainDialog.Destroy()) << "a worker still runs";
        commandSender = SendMessageW;
        DeleteCriticalSection(&refusedLock);
    }

    void CreateDialogWindow()
    {
        ASSERT_TRUE(mainDialog.Create());
        dialog = mainDialog.Get();
    }

    static void Refuse(bool refusing) { commandSender = refusing ? RefuseSend : SendMessageW; }

    static void Monitor(const RunningApp& app)
    {
        const std::wstring path = ReadMainModulePath(app.process.Id());
        ASSERT_FALSE(path.empty());
        CriticalSectionGuard guard(listLock);
        monitoredApps.Append(MakeAppEntry(path));
    }

    std::wstring LabelText() const
    {
        wchar_t text[128] = {};
        GetWindowTextW(GetDlgItem(dialog, WARNING_LABEL_ID), text, 128);
        return text;
    }
    bool RefusalShows() const { return WarningShows(dialog) && LabelText() == L"" COMMANDS_REFUSED_TEXT; }
    bool UsualTextHidden() const { return !WarningShows(dialog) && LabelText() == L"" CHANGER_ABSENT_TEXT; }

    // The start-up switch-off, delivered: the voice changer is believed off and no warning shows.
    void WaitForDeliveredStartUp()
    {
        ASSERT_TRUE(PumpUntil([&] { return changer->ReceivedText() == "2|0" && UsualTextHidden(); }))
            << "delivered \"" << changer->ReceivedText() << "\", label \"" << Narrow(LabelText()) << "\"";
        EXPECT_FALSE(sharedState.changerActive);
    }

    // The start-up switch-off, refused: the belief stays on and the refusal shows. Each
    // change in front while the window comes up tries again, so it may be refused more
    // than once; nothing but switch-offs is tried.
    void WaitForRefusedStartUp()
    {
        ASSERT_TRUE(PumpUntil([&] { return !RefusedPayloads().empty() && RefusalShows(); }))
            << "refused \"" << RefusedPayloads() << "\", label \"" << Narrow(LabelText()) << "\"";
        EXPECT_TRUE(OnlySwitchOffs(RefusedPayloads())) << RefusedPayloads();
        EXPECT_TRUE(sharedState.changerActive) << "the voice changer is still taken to be on";
        EXPECT_EQ(changer->ReceivedText(), "");
        EXPECT_TRUE(OffPictureShows(dialog));
    }

    InProcessDialog mainDialog;
    std::unique_ptr<ChangerWindow> changer; // reset to make the voice changer quit
    HWND dialog = nullptr;
};

// One foreground change and what it must lead to.
struct Step {
    const char* what;
    bool refusing;
    int front;             // index into the windows of the test
    const char* refused;   // every payload refused so far
    const char* delivered; // every payload delivered so far, the start-up switch-off first
    bool believedOn;
    bool onPicture;
    bool refusalShows; // else the label is hidden and has its usual text
};

TEST_F(RefusedCommandTest, ForegroundChangesRetryUntilACommandIsDelivered)
{
    Stage stage; // the applications only: Focusgate is this dialog, the changer a window here
    ASSERT_TRUE(stage.StartApps({L"First.exe", L"Second.exe", L"Other.exe"}));
    const RunningApp& first = stage.App(L"First.exe");
    const RunningApp& second = stage.App(L"Second.exe");
    const RunningApp& other = stage.App(L"Other.exe");
    ASSERT_NO_FATAL_FAILURE(CreateDialogWindow());
    ASSERT_NO_FATAL_FAILURE(WaitForDeliveredStartUp());
    ASSERT_NO_FATAL_FAILURE(Monitor(first));
    ASSERT_NO_FATAL_FAILURE(Monitor(second));

    enum { FIRST, SECOND, OTHER, DIALOG };
    const HWND windows[] = {first.window, second.window, other.window, dialog};
    // clang-format off
    const Step steps[] = {
        {"switch-on refused: OFF and the belief stay", true, FIRST, "2|1", "2|0", false, false, true},
        {"the next change tries again", true, SECOND, "2|12|1", "2|0", false, false, true},
        {"delivered: ON shows, the refusal goes", false, FIRST, "2|12|1", "2|02|1", true, true, false},
        {"switch-off refused: ON and the belief stay", true, OTHER, "2|12|12|0", "2|02|1", true, true, true},
        {"delivered: OFF shows, the refusal goes", false, DIALOG, "2|12|12|0", "2|02|12|0", false, false, false},
    };
    // clang-format on
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Refuse(step.refusing);
        ASSERT_TRUE(BringToFront(windows[step.front]));
        const bool arrived = PumpUntil([&] {
            return RefusedPayloads() == step.refused && changer->ReceivedText() == step.delivered &&
                   OffPictureShows(dialog) != step.onPicture &&
                   (step.refusalShows ? RefusalShows() : UsualTextHidden());
        });
        EXPECT_TRUE(arrived) << "refused \"" << RefusedPayloads() << "\", delivered \"" << changer->ReceivedText()
                             << "\", OFF picture " << OffPictureShows(dialog) << ", label \"" << Narrow(LabelText())
                             << "\" shown " << WarningShows(dialog);
        EXPECT_EQ(sharedState.changerActive, step.believedOn);
        EXPECT_EQ(sharedState.commandsRefused, step.refusalShows);
    }
}

TEST_F(RefusedCommandTest, RefusedSwitchOffAtStartUpShowsTheRefusalSteadily)
{
    Refuse(true);
    ASSERT_NO_FATAL_FAILURE(CreateDialogWindow());
    ASSERT_NO_FATAL_FAILURE(WaitForRefusedStartUp());

    // Neither the presence check nor anything else takes it away while the voice changer
    // runs: counted in checks, each one looked at, and watched between them too.
    PresenceCheckCounter checks(dialog);
    bool steady = true;
    const bool checked = PumpUntil(
        [&] {
            steady = steady && RefusalShows();
            return PresenceCheckCounter::Checks() >= STEADY_CHECKS;
        },
        STEADY_CHECKS * NEXT_CHECK_DEADLINE_MS);
    ASSERT_TRUE(checked) << PresenceCheckCounter::Checks() << " presence checks ran";
    EXPECT_TRUE(steady) << "the label went or changed between checks: \"" << Narrow(LabelText()) << "\"";
    for (std::size_t i = 0; i < PresenceCheckCounter::LabelAfterEach().size(); ++i)
        EXPECT_EQ(PresenceCheckCounter::LabelAfterEach()[i], COMMANDS_REFUSED_TEXT) << "after check " << i + 1;
    EXPECT_TRUE(OnlySwitchOffs(RefusedPayloads())) << RefusedPayloads();
    EXPECT_TRUE(sharedState.changerActive);
}

// Quit and started again between two checks (both times as administrator): no check saw
// it absent, yet the refusal was the old window's, and the new one's is shown anew.
TEST_F(RefusedCommandTest, AWindowReplacedBetweenTwoChecksShowsItsOwnRefusal)
{
    Refuse(true);
    ASSERT_NO_FATAL_FAILURE(CreateDialogWindow());
    ASSERT_NO_FATAL_FAILURE(WaitForRefusedStartUp());

    PresenceCheckCounter checks(dialog);
    const HWND old = changer->Get();
    const std::size_t refusedBefore = RefusedPayloads().size();
    // Checks run on this thread, which does not pump between the two lines.
    changer.reset();
    changer = std::make_unique<ChangerWindow>();
    const int checksAtTheSwap = PresenceCheckCounter::Checks();
    ASSERT_EQ(checksAtTheSwap, 0) << "the premise: no check ran while the voice changer was absent";
    ASSERT_NE(changer->Get(), old);
    ASSERT_EQ(FindChanger(), changer->Get());

    // The check that finds the new window hides the old refusal; the switch-off it has
    // tried again is refused, which must show once more.
    ASSERT_TRUE(PumpUntil([&] { return PresenceCheckCounter::Checks() > checksAtTheSwap && RefusalShows(); },
                          NEXT_CHECK_DEADLINE_MS))
        << PresenceCheckCounter::Checks() << " checks since the swap; refused \"" << RefusedPayloads() << "\", label \""
        << Narrow(LabelText()) << "\" shown " << WarningShows(dialog);
    EXPECT_GT(RefusedPayloads().size(), refusedBefore) << "the new window was not tried";
    EXPECT_TRUE(OnlySwitchOffs(RefusedPayloads())) << RefusedPayloads();
    EXPECT_TRUE(sharedState.commandsRefused);
    EXPECT_TRUE(sharedState.changerActive);
    EXPECT_EQ(changer->ReceivedText(), "");
}

TEST_F(RefusedCommandTest, QuittingBringsBackTheBlinkingWarningAndANewWindowTriesAgain)
{
    Refuse(true);
    ASSERT_NO_FATAL_FAILURE(CreateDialogWindow());
    ASSERT_NO_FATAL_FAILURE(WaitForRefusedStartUp());

    changer.reset();
    ASSERT_TRUE(PumpUntil([&] { return LabelText() == L"" CHANGER_ABSENT_TEXT; }, NEXT_CHECK_DEADLINE_MS))
        << Narrow(LabelText());
    EXPECT_FALSE(sharedState.commandsRefused);
    // It blinks as it does whenever the voice changer is absent: shown, hidden, shown.
    bool shown = WarningShows(dialog);
    for (int change = 0; change < 3; ++change) {
        ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog) != shown; }, NEXT_CHECK_DEADLINE_MS))
            << "change " << change;
        shown = !shown;
        EXPECT_EQ(LabelText(), L"" CHANGER_ABSENT_TEXT) << "change " << change;
    }

    // A voice changer that appears is taken to be on; the switch-off tried again is refused again.
    const std::size_t refusedBefore = RefusedPayloads().size();
    changer = std::make_unique<ChangerWindow>();
    ASSERT_TRUE(
        PumpUntil([&] { return RefusedPayloads().size() > refusedBefore && RefusalShows(); }, NEXT_CHECK_DEADLINE_MS))
        << "refused \"" << RefusedPayloads() << "\", label \"" << Narrow(LabelText()) << "\"";
    EXPECT_TRUE(OnlySwitchOffs(RefusedPayloads())) << RefusedPayloads();
    EXPECT_TRUE(sharedState.changerActive);
    EXPECT_TRUE(OffPictureShows(dialog));
}

} // namespace
