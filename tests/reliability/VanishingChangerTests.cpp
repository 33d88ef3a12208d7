// A voice changer that goes away at the worst moments: gone between Focusgate's lookup
// of its window and the send, crashing while it handles a command, and restarted again
// and again. After each, the belief, the warning and the picture settle: a voice changer
// found after having been absent is taken to be on, and the recheck that follows
// switches it off unless a monitored application is in front.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ReliabilitySupport.h"

namespace {

// The presence check runs about once a second; a blink is seen within two.
constexpr DWORD PRESENCE_DEADLINE_MS = 3000;

struct VanishCase {
    const char* name;
    const wchar_t* option; // the stand-in's option that ends it on its Nth command
    bool switchingOn;      // the lost command: "2|1" (to Game) or "2|0" (away from it)
};

void PrintTo(const VanishCase& c, std::ostream* out)
{
    *out << c.name;
}

class VanishingChanger : public ::testing::TestWithParam<VanishCase> {};

TEST_P(VanishingChanger, TheLostCommandLeavesAStateThatSettlesOnRestart)
{
    const VanishCase& c = GetParam();
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
    const HWND game = stage.Window(L"Game.exe");
    const HWND other = stage.Window(L"Other.exe");
    // Command 1 is the start-up "2|0", 2 the "2|1" to Game, 3 the "2|0" away from it.
    const int lostCommand = c.switchingOn ? 2 : 3;
    StandInChanger& changer = stage.changer;
    FocusgateProcess& focusgate = stage.focusgate;
    ASSERT_TRUE(stage.StartBesideChanger(std::wstring(c.option) + L" " + std::to_wstring(lostCommand)));
    const HWND dialog = stage.Dialog();
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    ASSERT_TRUE(BringToFront(game));
    if (!c.switchingOn) {
        ASSERT_TRUE(changer.WaitForPayloadCount(2));
        ASSERT_TRUE(PumpUntil([&] { return !OffPictureShows(dialog); }));
        ASSERT_TRUE(BringToFront(other));
    }
    DWORD exitCode = 0;
    ASSERT_TRUE(changer.WaitForExit(DEFAULT_DEADLINE_MS, &exitCode)) << "the stand-in did not go away";
    const std::string before = c.switchingOn ? "2|0" : "2|0 2|1";
    const std::string lost = c.switchingOn ? " 2|1" : " 2|0";
    const bool handledPart = std::wstring(c.option) == L"--crash-on-command";
    EXPECT_EQ(stage.Received(), handledPart ? before + lost : before);

    // The send found its window, so the wanted state stands, and the picture follows it.
    auto pictureIsWanted = [&] { return OffPictureShows(dialog) != c.switchingOn; };
    EXPECT_TRUE(PumpUntil(pictureIsWanted)) << "the picture after the lost command";
    EXPECT_TRUE(PumpUntil([&] { return WarningShows(dialog); }, PRESENCE_DEADLINE_MS)) << "absence not seen";
    EXPECT_TRUE(focusgate.Process().Running());

    // Restarted with the same window in front: taken to be on; with Game in front that
    // already matches, with Other it is switched off.
    StandInChanger restarted;
    ASSERT_TRUE(restarted.Start());
    EXPECT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }, PRESENCE_DEADLINE_MS));
    const ULONGLONG found = GetTickCount64();
    if (c.switchingOn) {
        EXPECT_TRUE(HoldsSince(found, QUIET_PERIOD_MS,
                               [&] { return restarted.ReceivedPayloads().empty() && pictureIsWanted(); }));
    } else {
        ASSERT_TRUE(restarted.WaitForPayloadCount(1));
        EXPECT_EQ(Joined(restarted.ReceivedPayloads()), "2|0");
    }
    EXPECT_TRUE(PumpUntil(pictureIsWanted));

    // The belief is right: the next switch sends the opposite command.
    const std::size_t sent = restarted.ReceivedPayloads().size();
    ASSERT_TRUE(BringToFront(c.switchingOn ? other : game));
    ASSERT_TRUE(restarted.WaitForPayloadCount(sent + 1));
    EXPECT_EQ(restarted.ReceivedPayloads().back(), c.switchingOn ? "2|0" : "2|1");
    EXPECT_TRUE(PumpUntil([&] { return OffPictureShows(dialog) == c.switchingOn; }));
}

INSTANTIATE_TEST_SUITE_P(Moments, VanishingChanger,
                         ::testing::Values(VanishCase{"GoneBeforeTheSwitchOnArrives", L"--vanish-on-command", true},
                                           VanishCase{"GoneBeforeTheSwitchOffArrives", L"--vanish-on-command", false},
                                           VanishCase{"CrashedHandlingTheSwitchOn", L"--crash-on-command", true},
                                           VanishCase{"CrashedHandlingTheSwitchOff", L"--crash-on-command", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each restart waits until the presence check has seen the voice changer absent (the
// warning shows), so every new instance is one "found after having been absent".
TEST(RestartedChanger, EveryRestartSettlesAsTheFrontWindowSays)
{
    const int restarts = Scaled(2, 100); // one with each kind of window in front here
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    FocusgateProcess& focusgate = stage.focusgate;
    const HWND dialog = stage.Dialog();
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    StandInChanger* changer = &stage.changer;
    std::unique_ptr<StandInChanger> restarted;
    const LeakWatch leaks(focusgate.Process().Id());

    int survived = 0;
    for (int i = 0; i < restarts; ++i) {
        SCOPED_TRACE(testing::Message() << "restart " << i + 1);
        const bool gameInFront = i % 2 == 0;
        // Switching while the changer runs sends the opposite command to this instance.
        const std::size_t sent = changer->ReceivedPayloads().size();
        ASSERT_TRUE(BringToFront(stage.Window(gameInFront ? L"Game.exe" : L"Other.exe")));
        ASSERT_TRUE(changer->WaitForPayloadCount(sent + 1));
        ASSERT_EQ(changer->ReceivedPayloads().back(), gameInFront ? "2|1" : "2|0");

        changer->Stop();
        ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog); }, 2 * PRESENCE_DEADLINE_MS));
        restarted = std::make_unique<StandInChanger>();
        changer = restarted.get();
        ASSERT_TRUE(changer->Start());
        ASSERT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }, PRESENCE_DEADLINE_MS));
        const ULONGLONG found = GetTickCount64();
        if (gameInFront) {
            // Taken to be on, as it is wanted: nothing is sent and ON keeps showing.
            ASSERT_TRUE(HoldsSince(found, QUIET_PERIOD_MS,
                                   [&] { return changer->ReceivedPayloads().empty() && !OffPictureShows(dialog); }));
        } else {
            ASSERT_TRUE(changer->WaitForPayloadCount(1));
            ASSERT_EQ(Joined(changer->ReceivedPayloads()), "2|0");
            ASSERT_TRUE(PumpUntil([&] { return OffPictureShows(dialog); }));
        }
        ASSERT_TRUE(focusgate.Process().Running());
        ++survived;
        ReportProgress("restarts", survived, restarts);
    }
    std::printf("restarts survived: %d of %d\n", survived, restarts);
    leaks.ExpectNoGrowth("restarts");
    ExpectCleanClose(focusgate);
}

} // namespace
