// A voice changer that hangs for seconds on every command: Focusgate's window keeps
// answering, the next command goes out once it recovers, and a close still ends the
// process with 0 at once.
#include <gtest/gtest.h>

#include <cstdio>

#include "ReliabilitySupport.h"
#include "resources/resource.h"

namespace {

// Each command holds the watcher this long inside its send.
constexpr DWORD BLOCK_MS = 3000;

TEST(HungChanger, TheWindowAnswersThroughTheHangAndTheNextCommandFollowsIt)
{
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger(L"--block " + std::to_wstring(BLOCK_MS)));
    const HWND dialog = stage.Dialog();
    FocusgateProcess& focusgate = stage.focusgate;
    auto received = [&] { return stage.Received(); };

    // The start-up "2|0" is stamped as it arrives; the watcher then waits in its send
    // until the stand-in returns, BLOCK_MS later.
    const unsigned long hangStart = stage.changer.ReceivedCommands().front().arrivedMs;
    AnswerProbe probe(dialog);

    // The user goes on: Add takes listLock, which the waiting watcher must not hold. Sent
    // with a time-out, so a window that waits for the watcher fails here instead of hanging.
    ASSERT_TRUE(SelectApp(dialog, L"Game.exe"));
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADD, BN_CLICKED),
                                    reinterpret_cast<LPARAM>(focusgate.Control(IDC_ADD)), SMTO_NORMAL, ANSWER_BOUND_MS,
                                    &result))
        << "Add did not return within " << ANSWER_BOUND_MS << " ms while the watcher waits";
    ASSERT_EQ(MonitoredLines(dialog), std::vector<std::wstring>{L"Game.exe"});
    ASSERT_TRUE(BringToFront(stage.Window(L"Game.exe")));
    const std::string receivedInTheHang = received();
    const long long workedMs = MillisecondsFrom(hangStart, LocalMillisecondsOfDay());
    // The case of this test: the user worked on while the watcher was still waiting.
    ASSERT_LT(workedMs, static_cast<long long>(BLOCK_MS))
        << "Add and the switch took longer than the hang, so nothing was tested";
    EXPECT_EQ(receivedInTheHang, "2|0") << "a command went out while the watcher should be waiting";

    // Recovered: the watcher finds Game in front and switches the changer on; the
    // picture follows once that command's hang is over too.
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(2, BLOCK_MS + DEFAULT_DEADLINE_MS));
    EXPECT_EQ(received(), "2|0 2|1");
    EXPECT_TRUE(PumpUntil([&] { return !OffPictureShows(dialog); }, BLOCK_MS + DEFAULT_DEADLINE_MS));
    EXPECT_FALSE(WarningShows(dialog)) << "a hung voice changer is still running";

    // Back to Focusgate's own window: switched off, and the watcher waits once more.
    ASSERT_TRUE(BringToFront(dialog));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(3));
    EXPECT_EQ(received(), "2|0 2|1 2|0");
    probe.Stop();

    // Closing during that hang ends the process with 0, though the watcher cannot stop.
    DWORD exitCode = 1;
    double closeMs = 0;
    ULONGLONG stalledMs = 0;
    ASSERT_TRUE(CloseTimed(focusgate, &exitCode, &closeMs, &stalledMs))
        << "not ended within " << CLOSE_BOUND_MS << " ms and " << stalledMs << " ms of stalls";
    EXPECT_EQ(exitCode, 0u);
    std::printf("hang of %lu ms per command: Add and the switch done after %lld ms; window probe: %s; "
                "closed during a hang in %.0f ms, exit code %lu\n",
                BLOCK_MS, workedMs, probe.Summary().c_str(), closeMs, exitCode);
    EXPECT_GT(probe.Asked(), 0);
    EXPECT_EQ(probe.Missed(), 0) << "the window did not answer within " << ANSWER_BOUND_MS << " ms";
}

} // namespace
