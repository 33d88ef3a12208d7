// Thousands of foreground switches as fast as they can be made, among monitored and
// unmonitored applications and Focusgate's own window: Focusgate keeps answering, and
// once the storm stops the last command matches the window left in front.
#include <gtest/gtest.h>

#include <cstdio>

#include "ReliabilitySupport.h"

namespace {

TEST(FocusStorm, TheLastCommandMatchesTheWindowLeftInFront)
{
    // Four storms, one for each ending: 1,000 switches in all here, 10,000 in a soak.
    const int switches = Scaled(250, 2500);
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Chat.exe", L"Other.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    StandInChanger& changer = stage.changer;
    FocusgateProcess& focusgate = stage.focusgate;
    const HWND dialog = stage.Dialog();
    const HWND game = stage.Window(L"Game.exe");
    const HWND chat = stage.Window(L"Chat.exe");
    const HWND other = stage.Window(L"Other.exe");
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    ASSERT_TRUE(stage.Monitor(L"Chat.exe"));
    const LeakWatch leaks(focusgate.Process().Id());

    // Each storm ends on a window of the other kind than the last, so its final command
    // can only come from the watcher having caught up with the end of the storm.
    const struct {
        const char* name;
        HWND last;
        const char* command;
    } endings[] = {
        {"Game", game, "2|1"},
        {"Focusgate", dialog, "2|0"},
        {"Chat", chat, "2|1"},
        {"Other", other, "2|0"},
    };
    const std::vector<HWND> windows{game, chat, other, dialog};
    AnswerProbe probe(dialog);
    const Stopwatch storms;
    unsigned seed = 1;
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        StormFocus(windows, switches, seed++);
        ASSERT_TRUE(SettleInFront(ending.last));
        const bool on = std::string(ending.command) == "2|1";
        EXPECT_TRUE(PumpUntil([&] {
            const auto payloads = changer.ReceivedPayloads();
            return !payloads.empty() && payloads.back() == ending.command && OffPictureShows(dialog) != on;
        })) << "the last command and the picture should follow "
            << ending.name;
        const std::size_t settled = changer.ReceivedPayloads().size();
        const ULONGLONG followed = GetTickCount64();
        EXPECT_TRUE(HoldsSince(
            followed, QUIET_PERIOD_MS,
            [&] { return changer.ReceivedPayloads().size() == settled || GetForegroundWindow() != ending.last; }))
            << "commands went on after the storm, with " << ending.name << " still in front";
        ASSERT_TRUE(focusgate.Process().Running());
        std::printf("storm ending on %s done\n", ending.name);
        std::fflush(stdout);
    }
    const double stormMs = storms.ElapsedMs();
    probe.Stop();
    std::printf("switches made: %d in %d storms of %d, %.0f ms in all; commands received: %zu; window probe: %s\n",
                switches * 4, 4, switches, stormMs, changer.ReceivedPayloads().size(), probe.Summary().c_str());
    EXPECT_EQ(probe.Missed(), 0) << "the window did not answer within " << ANSWER_BOUND_MS << " ms";
    leaks.ExpectNoGrowth("focus storms");
    ExpectCleanClose(focusgate);
}

} // namespace
