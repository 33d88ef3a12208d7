// Proves the test harness itself: a command sent across processes reaches the stand-in
// voice changer and is logged intact, and the tests can move the foreground between
// other programs' windows.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestApps.h"
#include "TestSupport.h"
#include "activation/ChangerControl.h"

namespace {

TEST(Harness, StandInLogsACommandFromAnotherProcessIntact)
{
    StandInChanger changer;
    ASSERT_TRUE(changer.Start());
    EXPECT_EQ(FindChanger(), changer.Window());

    char payload[PAYLOAD_SIZE + 1] = {}; // a terminator in memory is not part of the message
    std::copy(SWITCH_ON_PAYLOAD, SWITCH_ON_PAYLOAD + PAYLOAD_SIZE, payload);
    COPYDATASTRUCT command{CHANGER_COPYDATA_TAG, PAYLOAD_SIZE, payload};
    SendMessageW(changer.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&command));
    char odd[] = {'\x01', 'x', '"'};
    COPYDATASTRUCT other{7, 3, odd};
    SendMessageW(changer.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other));

    ASSERT_TRUE(changer.WaitForPayloadCount(2));
    const auto commands = changer.ReceivedCommands();
    ASSERT_EQ(commands.size(), 2u);
    const struct {
        unsigned long long tag;
        unsigned long size;
        const char* text;
        const char* hex;
    } expected[] = {
        {CHANGER_COPYDATA_TAG, PAYLOAD_SIZE, SWITCH_ON_PAYLOAD, "32 7C 31"},
        {7, 3, ".x.", "01 78 22"}, // unprintable bytes and the quote show as '.'
    };
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(commands[i].tag, expected[i].tag) << "command " << i;
        EXPECT_EQ(commands[i].size, expected[i].size) << "command " << i;
        EXPECT_EQ(commands[i].text, expected[i].text) << "command " << i;
        EXPECT_EQ(commands[i].hex, expected[i].hex) << "command " << i;
    }
}

TEST(Harness, StandInGoesAwayWhenAsked)
{
    StandInChanger changer;
    ASSERT_TRUE(changer.Start(L"--exit-after 300"));
    EXPECT_TRUE(PumpUntil([] { return FindChanger() == nullptr; }));
}

// Every switch the tests make is asked for by a process that is not in front: Windows'
// foreground lock refuses a plain request then (Wine never does), so this is where a
// refusal shows first.
TEST(Harness, MovesTheForegroundBetweenOtherProcessesWindows)
{
    RunningApp first;
    RunningApp second;
    ASSERT_TRUE(first.Start(BuiltProgram(L"TestApp.exe"), L"Harness first"));
    ASSERT_TRUE(second.Start(BuiltProgram(L"TestApp.exe"), L"Harness second"));
    ASSERT_TRUE(BringToFront(first.window));
    for (int round = 0; round < 3; ++round) {
        for (const HWND window : {second.window, first.window}) {
            DWORD owner = 0;
            GetWindowThreadProcessId(GetForegroundWindow(), &owner);
            ASSERT_NE(owner, GetCurrentProcessId()) << "the case needs another program in front";
            EXPECT_TRUE(RequestForeground(window)) << "round " << round;
            EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window; })) << "round " << round;
        }
    }
}

} // namespace
