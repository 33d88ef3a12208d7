// The road of a typical use, step by step, with Focusgate.exe as its own process:
// the exact commands the voice changer receives and the picture after each step.
#include <gtest/gtest.h>

#include "EndToEndSupport.h"
#include "resources/resource.h"

namespace {

using Lines = std::vector<std::wstring>;

TEST(TypicalUse, EachStepSendsItsCommandAndShowsItsPicture)
{
    RunningApp game;
    RunningApp browser;
    ASSERT_TRUE(game.Start(CopyTestApp(L"typical-game", L"Game.exe"), L"Game"));
    ASSERT_TRUE(browser.Start(CopyTestApp(L"typical-browser", L"Browser.exe"), L"Browser"));
    StandInChanger changer;
    ASSERT_TRUE(changer.Start());
    FocusgateProcess focusgate;
    ASSERT_TRUE(focusgate.Start());
    const HWND dialog = focusgate.Dialog();
    auto received = [&] { return Joined(changer.ReceivedPayloads()); };

    // 1. Start-up: the voice changer is taken to be on, and nothing monitored is in front.
    ASSERT_TRUE(changer.WaitForPayloadCount(1));
    EXPECT_EQ(received(), "2|0");
    EXPECT_TRUE(OffPictureShows(dialog));
    EXPECT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }));

    // 2. Add from Focusgate's own window: it is not monitored and the changer is
    // already believed off, so the recheck sends nothing.
    ASSERT_TRUE(BringToFront(dialog));
    ASSERT_TRUE(SelectApp(dialog, L"Game.exe"));
    focusgate.Click(IDC_ADD);
    ASSERT_TRUE(PumpUntil([&] { return MonitoredLines(dialog) == Lines{L"Game.exe"}; }));
    PumpFor(QUIET_PERIOD_MS);
    EXPECT_EQ(received(), "2|0");
    EXPECT_TRUE(OffPictureShows(dialog));

    // 3. Switching to it switches the changer on.
    ASSERT_TRUE(BringToFront(game.window));
    ASSERT_TRUE(changer.WaitForPayloadCount(2));
    EXPECT_EQ(received(), "2|0 2|1");
    EXPECT_TRUE(PumpUntil([&] { return !OffPictureShows(dialog); })) << "the ON picture should show";

    // 4. Any other application switches it off.
    ASSERT_TRUE(BringToFront(browser.window));
    ASSERT_TRUE(changer.WaitForPayloadCount(3));
    EXPECT_EQ(received(), "2|0 2|1 2|0");
    EXPECT_TRUE(PumpUntil([&] { return OffPictureShows(dialog); }));

    // 5. Quitting the changer starts the warning blinking; the picture stays.
    changer.Stop();
    EXPECT_TRUE(PumpUntil([&] { return WarningShows(dialog); }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return WarningShows(dialog); }, 3000));
    EXPECT_TRUE(OffPictureShows(dialog));

    // Started again while Browser is in front: taken to be on, so it is switched off.
    ASSERT_TRUE(changer.Start());
    ASSERT_TRUE(changer.WaitForPayloadCount(1, 3000));
    EXPECT_EQ(received(), "2|0");
    EXPECT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }));
    EXPECT_TRUE(HoldsFor([&] { return !WarningShows(dialog) && OffPictureShows(dialog); }, 1500))
        << "the warning should stop blinking once the changer is found";
    EXPECT_EQ(received(), "2|0");
}

} // namespace
