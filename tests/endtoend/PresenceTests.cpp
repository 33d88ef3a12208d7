// The presence check seen from outside: the warning's blinking while the voice changer
// is absent, and what happens when it appears or quits, with Focusgate.exe as its own process.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "Premise.h"
#include "Stage.h"
#include "TestSupport.h"
#include "resources/resource.h"

namespace {

// A check runs about once a second; these bounds on each blink catch one that is far
// off, the median of them one that is steadily off.
constexpr double SHORTEST_BLINK_MS = 500;
constexpr double LONGEST_BLINK_MS = 2500;
// Longer than one check period, so a label that still blinks is caught.
constexpr DWORD LONGER_THAN_A_CHECK_MS = 1500;
// A new instance is noticed at the next check, about a second after the last one.
constexpr DWORD NEXT_CHECK_DEADLINE_MS = 3000;
// Checks are at least ten 100 ms pauses apart: a new instance up this soon after the
// check that found the one before cannot have been missed by any check.
constexpr long long BETWEEN_TWO_CHECKS_MS = 900;

// When a check found the instance: its first command, the "2|0" the check's recheck
// sends, as the stand-in stamped its arrival, however late the test reads it.
unsigned long CheckedAt(const StandInChanger& instance)
{
    return instance.ReceivedCommands().front().arrivedMs;
}

// Quits the running stand-in and brings up the next one at once, as a crash with an
// automatic restart does; the next one's process was started beforehand, so the
// voice changer is away only as long as a real restart's window takes. checkedAt: when
// a check last found the running one (CheckedAt). *between: the next one was up before
// the next check could come, so no check saw the voice changer absent.
bool RestartAtOnce(StandInChanger& running, StandInChanger& next, unsigned long checkedAt, bool* between)
{
    const unsigned long start = LocalMillisecondsOfDay();
    running.Stop();
    const bool started = next.ComeUp();
    const unsigned long up = LocalMillisecondsOfDay();
    *between = MillisecondsFrom(checkedAt, up) < BETWEEN_TWO_CHECKS_MS;
    std::printf("voice changer away for %lld ms, up again %lld ms after the last check%s\n",
                MillisecondsFrom(start, up), MillisecondsFrom(checkedAt, up),
                *between ? "" : ": a check may have seen it absent, so this restart does not count");
    return started;
}

TEST(Presence, WarningBlinksStartingShownWhileTheChangerIsAbsent)
{
    // Each change is one check; the first is timed from the window showing.
    constexpr int CHANGES = 7;
    Stage stage;
    ASSERT_TRUE(stage.StartFocusgate());
    const HWND dialog = stage.Dialog();
    const Stopwatch watch;
    std::vector<double> changes{0};
    ASSERT_TRUE(WarningShows(dialog)) << "the first check shows the warning";

    bool shown = true;
    for (int change = 0; change < CHANGES; ++change) {
        ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog) != shown; }, 3000)) << "change " << change;
        shown = !shown;
        changes.push_back(watch.ElapsedMs());
        EXPECT_TRUE(OffPictureShows(dialog)) << "the picture is not the warning's to touch";
    }
    const std::vector<double> intervals = Intervals(changes);
    std::printf("warning changes after (ms, the first from the window showing):");
    for (const double interval : intervals)
        std::printf(" %.0f", interval);
    std::printf("\n");

    // Shown for a whole period first: a label that started hidden would change at once.
    EXPECT_GE(intervals.front(), SHORTEST_BLINK_MS);
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        EXPECT_GE(intervals[i], SHORTEST_BLINK_MS) << "change " << i;
        EXPECT_LE(intervals[i], LONGEST_BLINK_MS) << "change " << i;
    }
    const double median = Median({intervals.begin() + 1, intervals.end()});
    EXPECT_GE(median, CHECK_PERIOD_LOWEST_MS) << "the warning blinks faster than once a second";
    EXPECT_LE(median, CHECK_PERIOD_HIGHEST_MS) << "the warning blinks slower than once a second";
}

TEST(Presence, ChangerAppearingWithAnUnmonitoredAppInFrontIsSwitchedOff)
{
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Other.exe"}));
    ASSERT_TRUE(stage.StartFocusgate());
    const HWND dialog = stage.Dialog();
    ASSERT_TRUE(BringToFront(stage.Window(L"Other.exe")));
    ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog); }));

    ASSERT_TRUE(stage.StartChanger());
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(1, 3000));
    EXPECT_EQ(stage.Received(), "2|0");
    EXPECT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }));
    EXPECT_TRUE(HoldsFor([&] { return !WarningShows(dialog) && OffPictureShows(dialog); }, LONGER_THAN_A_CHECK_MS));
    EXPECT_EQ(stage.Received(), "2|0");
}

TEST(Presence, ChangerAppearingWithAMonitoredAppInFrontIsLeftOn)
{
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
    ASSERT_TRUE(stage.StartFocusgate());
    const HWND dialog = stage.Dialog();
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));
    // With no changer to switch on, the match changes nothing.
    ASSERT_TRUE(BringToFront(stage.Window(L"Game.exe")));
    ASSERT_TRUE(PumpUntil([&] { return WarningShows(dialog); }));

    ASSERT_TRUE(stage.StartChanger());
    // Found: the warning stops blinking, and the recheck finds the state already matching.
    EXPECT_TRUE(PumpUntil([&] { return !WarningShows(dialog); }, 3000));
    EXPECT_TRUE(HoldsFor([&] { return !WarningShows(dialog) && OffPictureShows(dialog); }, LONGER_THAN_A_CHECK_MS))
        << "no picture message goes out when nothing is sent";
    EXPECT_EQ(stage.Received(), "");

    // It was taken to be on: leaving the monitored app switches it off.
    ASSERT_TRUE(BringToFront(stage.Window(L"Other.exe")));
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(1));
    EXPECT_EQ(stage.Received(), "2|0");
}

// Each "2|0" comes right after a check has found the instance, so each restart that is
// up within BETWEEN_TWO_CHECKS_MS of it falls between two checks; three of those, as a
// crashing voice changer restarts. A restart a busy machine made too slow takes the
// ordinary path, which also ends in "2|0", so it is made again instead of counted.
TEST(Presence, ChangerRestartedBetweenTwoChecksWithAnUnmonitoredAppInFrontIsSwitchedOff)
{
    constexpr int RESTARTS = 3;
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Other.exe"}));
    // Each next instance is started while the one before waits for its check, so that
    // its start is not part of the time between two checks.
    std::vector<std::unique_ptr<StandInChanger>> instances;
    instances.push_back(std::make_unique<StandInChanger>());
    ASSERT_TRUE(instances.back()->StartHeldBack());
    ASSERT_TRUE(stage.StartBesideChanger());
    unsigned long checkedAt = CheckedAt(stage.changer);
    const HWND dialog = stage.Dialog();
    ASSERT_TRUE(BringToFront(stage.Window(L"Other.exe")));

    StandInChanger* running = &stage.changer;
    int between = 0;
    for (int restart = 1; between < RESTARTS && restart <= RESTARTS + PREMISE_ATTEMPTS; ++restart) {
        SCOPED_TRACE(testing::Message() << "restart " << restart);
        StandInChanger& next = *instances.back();
        bool fell = false;
        ASSERT_TRUE(RestartAtOnce(*running, next, checkedAt, &fell));
        instances.push_back(std::make_unique<StandInChanger>());
        ASSERT_TRUE(instances.back()->StartHeldBack());
        ASSERT_TRUE(next.WaitForPayloadCount(1, NEXT_CHECK_DEADLINE_MS)) << "the new instance was never switched off";
        checkedAt = CheckedAt(next);
        EXPECT_EQ(Joined(next.ReceivedPayloads()), "2|0");
        between += fell;
        running = &next;
    }
    EXPECT_EQ(between, RESTARTS) << "too few restarts fell between two checks to test the case";
    EXPECT_EQ(stage.Received(), "2|0");
    EXPECT_TRUE(PumpUntil([&] { return OffPictureShows(dialog); }));
}

// One try of the scenario below; *between says whether its restart fell between two
// checks, and only then are its outcomes checked.
void RestartWithAMonitoredAppInFront(bool* between)
{
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    ASSERT_TRUE(stage.Monitor(L"Game.exe"));

    // A restart with nothing monitored in front marks a check: its instance is switched
    // off right after the check that finds it. The restart under test follows it.
    StandInChanger marker;
    StandInChanger second;
    ASSERT_TRUE(marker.StartHeldBack());
    ASSERT_TRUE(second.StartHeldBack());
    stage.changer.Stop();
    ASSERT_TRUE(marker.ComeUp());
    ASSERT_TRUE(marker.WaitForPayloadCount(1, NEXT_CHECK_DEADLINE_MS)) << "the marking instance was never switched off";
    const unsigned long checkedAt = CheckedAt(marker);
    EXPECT_EQ(Joined(marker.ReceivedPayloads()), "2|0");

    marker.Stop();
    ASSERT_TRUE(BringToFront(stage.Window(L"Game.exe")));
    ASSERT_TRUE(second.ComeUp());
    const long long up = MillisecondsFrom(checkedAt, LocalMillisecondsOfDay());
    *between = up < BETWEEN_TWO_CHECKS_MS;
    std::printf("voice changer up again %lld ms after the last check%s\n", up,
                *between ? "" : ": a check may have seen it absent, so the scenario is tried again");
    if (!*between)
        return;
    EXPECT_TRUE(HoldsFor([&] { return second.ReceivedPayloads().empty(); }, LONGER_THAN_A_CHECK_MS))
        << "the new instance is taken to be on, as the monitored app in front wants";

    ASSERT_TRUE(BringToFront(stage.Window(L"Other.exe")));
    ASSERT_TRUE(second.WaitForPayloadCount(1)) << "the new instance was never switched off";
    EXPECT_EQ(Joined(second.ReceivedPayloads()), "2|0");
    EXPECT_EQ(stage.Received(), "2|0");
}

// The user comes to a monitored application while the voice changer restarts: the old
// instance is gone, so nothing can be switched on, and the new one is taken to be on.
// Nothing is sent while the application stays in front; leaving it switches the new
// instance off. A restart that a check may have seen takes the ordinary path with the
// same outcome, so the scenario is then played again from the start.
TEST(Presence, ChangerRestartedBetweenTwoChecksWithAMonitoredAppInFrontIsLeftOn)
{
    PlayUntilThePremiseHolds("the restart fell between two checks", RestartWithAMonitoredAppInFront);
}

TEST(Presence, ChangerQuittingWhileOnKeepsTheOnPicture)
{
    Stage stage;
    ASSERT_TRUE(stage.StartApps({L"Game.exe", L"Other.exe"}));
    ASSERT_TRUE(stage.StartBesideChanger());
    const HWND dialog = stage.Dialog();
    ASSERT_TRUE(stage.MonitorAndSwitchTo(L"Game.exe"));
    ASSERT_EQ(stage.Received(), "2|0 2|1");
    ASSERT_TRUE(PumpUntil([&] { return !OffPictureShows(dialog); }));

    stage.changer.Stop();
    auto onPictureShows = [&] { return !OffPictureShows(dialog); };
    EXPECT_TRUE(PumpUntil([&] { return WarningShows(dialog) || !onPictureShows(); }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return !WarningShows(dialog) || !onPictureShows(); }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return WarningShows(dialog) || !onPictureShows(); }, 3000));
    EXPECT_TRUE(onPictureShows());

    // Switching away finds no changer to switch off: the picture still says ON.
    ULONGLONG inFront = 0;
    ASSERT_TRUE(BringToFront(stage.Window(L"Other.exe"), DEFAULT_DEADLINE_MS, &inFront));
    EXPECT_TRUE(HoldsSince(inFront, QUIET_PERIOD_MS, onPictureShows));

    // Back again with Other in front: taken to be on, then switched off.
    ASSERT_TRUE(stage.StartChanger());
    ASSERT_TRUE(stage.changer.WaitForPayloadCount(1, 3000));
    EXPECT_EQ(stage.Received(), "2|0");
    EXPECT_TRUE(PumpUntil([&] { return OffPictureShows(dialog); }));
}

} // namespace
