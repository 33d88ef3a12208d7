// Proves the test harness itself: a command sent across processes reaches the stand-in
// voice changer and is logged intact.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "activation/ChangerControl.h"

namespace {

TEST(Harness, StandInLogsACommandFromAnotherProcessIntact)
{
    StandInChanger changer;
    ASSERT_TRUE(changer.Start());
    EXPECT_EQ(FindChanger(), changer.Window());

    char payload[] = "2|1\0"; // a terminator in memory is not part of the message
    COPYDATASTRUCT command{CHANGER_COPYDATA_TAG, 3, payload};
    SendMessageW(changer.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&command));
    char odd[] = {'\x01', 'x', '"'};
    COPYDATASTRUCT other{7, 3, odd};
    SendMessageW(changer.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other));

    ASSERT_TRUE(changer.WaitForPayloadCount(2));
    const auto lines = changer.LoggedCommands();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("dwData=42 cbData=3 text=\"2|1\" hex=32 7C 31"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("dwData=7 cbData=3 text=\".x.\" hex=01 78 22"), std::string::npos) << lines[1];
}

TEST(Harness, StandInGoesAwayWhenAsked)
{
    StandInChanger changer;
    ASSERT_TRUE(changer.Start(L"--exit-after 300"));
    EXPECT_TRUE(PumpUntil([] { return FindChanger() == nullptr; }));
}

} // namespace
