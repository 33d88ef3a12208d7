// Switching the voice changer: which command goes out for each believed and wanted
// state, its exact bytes, and the picture message that follows it.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "ChangerWindow.h"
#include "TestSupport.h"
#include "activation/ChangerControl.h"
#include "core/SharedState.h"

namespace {

// One log across both peers, so the order of command, refusal notice and picture
// message shows. Each window's own procedure still runs, after the entry is made.
class ArrivalOrder {
public:
    ArrivalOrder(HWND changer, HWND notify)
    {
        current = this;
        Hook(changer);
        Hook(notify);
    }
    ~ArrivalOrder()
    {
        for (const Hooked& hooked : windows)
            SetWindowLongPtrW(hooked.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hooked.original));
        current = nullptr;
    }
    ArrivalOrder(const ArrivalOrder&) = delete;
    ArrivalOrder& operator=(const ArrivalOrder&) = delete;

    // Payload bytes for a command, '+' or '-' for a picture message, and for each
    // UM_SHOW_REFUSAL 'R' (told while refused) or 'D' (told while delivered).
    std::string events;

private:
    struct Hooked {
        HWND window;
        WNDPROC original;
    };

    void Hook(HWND window)
    {
        const auto original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ArrivalOrder::Record)));
        windows[hookedCount++] = {window, original};
    }

    static LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_COPYDATA) {
            const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            current->events.append(static_cast<const char*>(data.lpData), data.cbData);
        } else if (message == UM_SHOW_ON || message == UM_SHOW_OFF) {
            current->events += message == UM_SHOW_ON ? '+' : '-';
        } else if (message == UM_SHOW_REFUSAL) {
            current->events += sharedState.commandsRefused ? 'R' : 'D';
        }
        for (const Hooked& hooked : current->windows)
            if (hooked.window == window)
                return CallWindowProcW(hooked.original, window, message, wParam, lParam);
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static inline ArrivalOrder* current = nullptr;
    Hooked windows[2] = {};
    int hookedCount = 0;
};

class ChangerControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sharedState.changerActive = false;
        sharedState.lastForeground = 0;
        sharedState.notifyWindow = notify.Get();
        changer = std::make_unique<ChangerWindow>();
        ASSERT_EQ(FindChanger(), changer->Get());
    }
    void TearDown() override { sharedState.notifyWindow = nullptr; }

    NotifyWindow notify;
    std::unique_ptr<ChangerWindow> changer; // reset to make the voice changer absent
};

struct StateCase {
    const char* name;
    bool believed;
    bool wanted;
    bool changerRuns;
    const char* sent;
    bool returned;
    bool believedAfter;
    const char* shown;
};

TEST_F(ChangerControlTest, FollowsTheStateTable)
{
    const StateCase cases[] = {
        {"on", false, true, true, "2|1", true, true, "+"},
        {"off", true, false, true, "2|0", true, false, "-"},
        {"on while believed on", true, true, true, "", false, true, ""},
        // The real switch may be on; the belief alone decides.
        {"off while believed off", false, false, true, "", false, false, ""},
        {"on, changer absent", false, true, false, "", false, false, ""},
        {"off, changer absent", true, false, false, "", false, false, ""},
        {"on while believed on, changer absent", true, true, false, "", false, true, ""},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.changerRuns && !changer)
            changer = std::make_unique<ChangerWindow>();
        if (!c.changerRuns)
            changer.reset();
        ASSERT_EQ(FindChanger() != nullptr, c.changerRuns);
        if (changer)
            changer->received.clear();
        notify.shown.clear();
        sharedState.changerActive = c.believed;

        EXPECT_EQ(SetChangerActive(c.wanted), c.returned);
        EXPECT_EQ(sharedState.changerActive, c.believedAfter);
        EXPECT_EQ(notify.shown, c.shown);
        if (changer) {
            EXPECT_EQ(changer->ReceivedText(), c.sent);
        }
    }
}

TEST_F(ChangerControlTest, SendsOnlyWhenTheWantedStateChangesInASequence)
{
    const struct {
        bool wanted;
        bool returned;
    } calls[] = {{true, true}, {true, false}, {false, true}, {false, false}, {true, true}};
    for (const auto& call : calls)
        EXPECT_EQ(SetChangerActive(call.wanted), call.returned) << "wanted " << call.wanted;
    EXPECT_EQ(changer->ReceivedText(), "2|12|02|1");
    EXPECT_EQ(notify.shown, "+-+");
    EXPECT_TRUE(sharedState.changerActive);
}

TEST_F(ChangerControlTest, SendsExactlyThreeBytesTaggedFortyTwo)
{
    SetChangerActive(true);
    SetChangerActive(false);
    ASSERT_EQ(changer->received.size(), 2u);
    const char* expected[] = {"2|1", "2|0"};
    for (std::size_t i = 0; i < 2; ++i) {
        const ReceivedCommand& command = changer->received[i];
        EXPECT_EQ(command.tag, 42u);
        EXPECT_EQ(command.size, 3u) << "the terminator is not part of the command";
        EXPECT_EQ(command.bytes, expected[i]);
        EXPECT_EQ(command.bytes, std::string({'2', '|', i == 0 ? '\x31' : '\x30'}));
    }
}

TEST_F(ChangerControlTest, PictureMessageFollowsItsCommand)
{
    ArrivalOrder order(changer->Get(), notify.Get());
    SetChangerActive(true);
    SetChangerActive(false);
    SetChangerActive(false);
    SetChangerActive(true);
    EXPECT_EQ(order.events, "2|1+2|0-2|1+");
}

TEST_F(ChangerControlTest, CommandGoesOutWithoutANotifyWindow)
{
    sharedState.notifyWindow = nullptr;
    EXPECT_TRUE(SetChangerActive(true));
    EXPECT_TRUE(SetChangerActive(false));
    EXPECT_EQ(changer->ReceivedText(), "2|12|0");
    EXPECT_EQ(notify.shown, "");
}

TEST_F(ChangerControlTest, ChangerThatAppearsLaterIsTriedAgain)
{
    changer.reset();
    EXPECT_FALSE(SetChangerActive(true));
    EXPECT_FALSE(sharedState.changerActive) << "the belief must not stay on without a changer";
    EXPECT_FALSE(SetChangerActive(true));

    changer = std::make_unique<ChangerWindow>();
    EXPECT_TRUE(SetChangerActive(true));
    EXPECT_EQ(changer->ReceivedText(), "2|1");
    EXPECT_EQ(notify.shown, "+");
}

TEST_F(ChangerControlTest, TakesOnlyAWindowWithBothClassAndTitle)
{
    changer.reset();
    WNDCLASSW otherClass{};
    otherClass.lpfnWndProc = DefWindowProcW;
    otherClass.hInstance = GetModuleHandleW(nullptr);
    otherClass.lpszClassName = L"FocusgateTestNotTheChanger";
    RegisterClassW(&otherClass);
    // The changer's class was registered by the fixture's window and stays registered.
    HWND rightClassOnly = CreateWindowExW(0, CHANGER_WINDOW_CLASS, L"Another title", WS_OVERLAPPED, 0, 0, 50, 50,
                                          nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND rightTitleOnly = CreateWindowExW(0, otherClass.lpszClassName, CHANGER_WINDOW_TITLE, WS_OVERLAPPED, 0, 0, 50,
                                          50, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(rightClassOnly && rightTitleOnly);

    EXPECT_EQ(FindChanger(), nullptr);
    EXPECT_FALSE(SetChangerActive(true));
    EXPECT_FALSE(sharedState.changerActive);
    EXPECT_EQ(notify.shown, "");
    DestroyWindow(rightClassOnly);
    DestroyWindow(rightTitleOnly);
}

// The command crosses into another process and arrives intact.
TEST(ChangerControlAcrossProcesses, StandInLogsOnAndOffWithThreeBytes)
{
    sharedState.changerActive = false;
    NotifyWindow notify;
    sharedState.notifyWindow = notify.Get();
    StandInChanger standIn;
    ASSERT_TRUE(standIn.Start());
    ASSERT_EQ(FindChanger(), standIn.Window());

    EXPECT_TRUE(SetChangerActive(true));
    EXPECT_FALSE(SetChangerActive(true));
    EXPECT_TRUE(SetChangerActive(false));
    ASSERT_TRUE(standIn.WaitForPayloadCount(2));
    EXPECT_TRUE(HoldsSince(GetTickCount64(), QUIET_PERIOD_MS, [&] { return standIn.ReceivedCommands().size() == 2; }));
    const auto commands = standIn.ReceivedCommands();
    ASSERT_EQ(commands.size(), 2u);
    const char* hex[] = {"32 7C 31", "32 7C 30"}; // "2|1", then "2|0"
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(commands[i].tag, 42u) << "command " << i;
        EXPECT_EQ(commands[i].size, 3u) << "command " << i;
        EXPECT_EQ(commands[i].hex, hex[i]) << "command " << i;
    }
    EXPECT_EQ(notify.shown, "+-");
    sharedState.notifyWindow = nullptr;
}

// What the commands' sender returns and leaves as the last error, for the cases below.
struct SendOutcome {
    LRESULT result;
    bool setsError;
    DWORD error;
};
SendOutcome sendOutcome{};

LRESULT WINAPI AnswerAsTold(HWND, UINT, WPARAM, LPARAM)
{
    if (sendOutcome.setsError)
        SetLastError(sendOutcome.error);
    return sendOutcome.result;
}

// Puts SendMessageW back for the tests that follow.
struct SenderReplaced {
    explicit SenderReplaced(MessageSender sender) { commandSender = sender; }
    ~SenderReplaced() { commandSender = SendMessageW; }
    SenderReplaced(const SenderReplaced&) = delete;
    SenderReplaced& operator=(const SenderReplaced&) = delete;
};

// Only a 0 with ERROR_ACCESS_DENIED after it is a refusal; whatever else comes back is
// the voice changer's answer, which is not examined.
TEST_F(ChangerControlTest, OnlyZeroWithAccessDeniedCountsAsRefused)
{
    const struct {
        const char* name;
        SendOutcome outcome;
        bool refused;
    } outcomes[] = {
        {"0, ERROR_ACCESS_DENIED: refused", {0, true, ERROR_ACCESS_DENIED}, true},
        {"0, the last error left alone", {0, false, 0}, false},
        {"0, another error", {0, true, ERROR_INVALID_WINDOW_HANDLE}, false},
        {"TRUE, ERROR_ACCESS_DENIED", {TRUE, true, ERROR_ACCESS_DENIED}, false},
    };
    const struct {
        bool believed;
        bool wanted;
        char picture;
    } switches[] = {{false, true, '+'}, {true, false, '-'}};
    SenderReplaced replaced(AnswerAsTold);
    for (const auto& o : outcomes) {
        for (const auto& s : switches) {
            SCOPED_TRACE(testing::Message() << o.name << ", " << s.believed << " -> " << s.wanted);
            sendOutcome = o.outcome;
            sharedState.changerActive = s.believed;
            sharedState.commandsRefused = !o.refused; // so each case shows the flag written
            notify.shown.clear();
            // Left over from before the send: it must not count.
            SetLastError(ERROR_ACCESS_DENIED);

            EXPECT_EQ(SetChangerActive(s.wanted), !o.refused);
            EXPECT_EQ(sharedState.changerActive, o.refused ? s.believed : s.wanted);
            EXPECT_EQ(sharedState.commandsRefused, o.refused);
            EXPECT_EQ(notify.shown, o.refused ? "" : std::string(1, s.picture));
        }
    }
    EXPECT_EQ(changer->ReceivedText(), "") << "the replaced sender delivers nothing";
}

// Fails as SendMessageW fails for a window of an elevated program, delivering nothing.
LRESULT WINAPI Refuse(HWND, UINT, WPARAM, LPARAM)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

// The dialog hears of a refusal when commands begin or cease to be refused, once per
// change, never for a command that changed nothing.
TEST_F(ChangerControlTest, TellsTheDialogOfEachChangeOfRefusalOnly)
{
    const struct {
        bool delivered;
        const char* events; // what reaches the two windows for this command
    } commands[] = {
        {true, "2|1+"},  // delivered, as before: nothing to tell
        {false, "R"},    // refused now
        {false, ""},     // refused again
        {true, "2|0D-"}, // delivered again: told before the picture follows
        {false, "R"},    // refused once more
    };
    sharedState.commandsRefused = false;
    SenderReplaced replaced(SendMessageW); // and put back after the refusing one
    ArrivalOrder order(changer->Get(), notify.Get());
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        SCOPED_TRACE(testing::Message() << "command " << i + 1);
        commandSender = commands[i].delivered ? SendMessageW : Refuse;
        order.events.clear();
        // A refused command leaves the belief, so each command wants the other state.
        EXPECT_EQ(SetChangerActive(!sharedState.changerActive), commands[i].delivered);
        EXPECT_EQ(order.events, commands[i].events);
        EXPECT_EQ(sharedState.commandsRefused, !commands[i].delivered);
    }
}

// Under Wine a receiver that ends before it answers leaves SendMessageW's 0 with
// ERROR_ACCESS_DENIED; by then its window is gone.
LRESULT WINAPI QuitDuringTheSend(HWND window, UINT, WPARAM, LPARAM)
{
    DestroyWindow(window);
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

TEST_F(ChangerControlTest, AChangerThatQuitsDuringTheSendRefusedNothing)
{
    SenderReplaced replaced(QuitDuringTheSend);
    sharedState.commandsRefused = false;
    EXPECT_TRUE(SetChangerActive(true));
    EXPECT_EQ(FindChanger(), nullptr) << "the premise: the window went during the send";
    EXPECT_TRUE(sharedState.changerActive) << "the wanted state stands, as for any command that found its window";
    EXPECT_FALSE(sharedState.commandsRefused);
    EXPECT_EQ(notify.shown, "+");
}

} // namespace
