// The presence check, called as the main thread calls it for each poll, against real
// windows with the voice changer's class and title: when a voice changer counts as found.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "ChangerWindow.h"
#include "TestSupport.h"
#include "Timing.h"
#include "activation/ChangerControl.h"
#include "activation/PresenceCheck.h"
#include "core/Owners.h"
#include "core/SharedState.h"

namespace {

class PresenceCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sharedState.changerFound = false;
        sharedState.changerSeen = nullptr;
        sharedState.blinkShow = true;
        Forget();
    }

    // Clears what a found voice changer sets, so the next check shows whether it found one.
    static void Forget()
    {
        sharedState.changerActive = false;
        sharedState.lastForeground = 0;
    }

    static bool TookItAsFound() { return sharedState.changerActive && sharedState.lastForeground == RECHECK_SENTINEL; }

    // Stands in for the dialog: it has no warning label, which the check then leaves alone.
    NotifyWindow dialog;
};

TEST_F(PresenceCheckTest, ANewWindowCountsAsFoundAgainEvenWithoutAMissBetween)
{
    auto changer = std::make_unique<ChangerWindow>();
    CheckChangerPresence(dialog.Get());
    EXPECT_TRUE(TookItAsFound()) << "the first check that finds it";

    Forget();
    CheckChangerPresence(dialog.Get());
    EXPECT_FALSE(TookItAsFound()) << "the same window, still there";

    // Quit and started again between two checks: no check saw it absent.
    changer.reset();
    changer = std::make_unique<ChangerWindow>();
    ASSERT_EQ(FindChanger(), changer->Get());
    CheckChangerPresence(dialog.Get());
    EXPECT_TRUE(TookItAsFound()) << "a restarted voice changer";
    EXPECT_TRUE(sharedState.changerFound);

    Forget();
    CheckChangerPresence(dialog.Get());
    EXPECT_FALSE(TookItAsFound()) << "the new window, still there";

    // Gone, then back: found again, as before.
    changer.reset();
    CheckChangerPresence(dialog.Get());
    EXPECT_FALSE(sharedState.changerFound);
    changer = std::make_unique<ChangerWindow>();
    CheckChangerPresence(dialog.Get());
    EXPECT_TRUE(TookItAsFound()) << "found after a check missed it";
}

// The poller times the checks: one at once, then about one a second, and it ends once
// the window is gone. The median of several periods decides, so one period stretched
// by a busy machine does not.
TEST_F(PresenceCheckTest, ThePollerAsksForACheckAboutOnceASecondUntilTheWindowGoes)
{
    constexpr std::size_t CHECKS = 6;
    sharedState.notifyWindow = dialog.Get();
    UniqueHandle poller(StartStatusPoller());
    ASSERT_TRUE(poller);
    const bool checked = PumpUntil([&] { return dialog.checks.size() >= CHECKS; }, CHECKS * 3000);
    sharedState.notifyWindow = nullptr;
    // Pumping answers a check the poller sends before it sees the window gone.
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(poller.Get(), 0) == WAIT_OBJECT_0; }))
        << "the poller still runs after the window went";
    ASSERT_TRUE(checked) << dialog.checks.size() << " checks";

    const std::vector<double> periods = Intervals(dialog.checks);
    std::printf("periods between checks (ms):");
    for (const double period : periods)
        std::printf(" %.0f", period);
    std::printf("\n");
    const double median = Median(periods);
    EXPECT_GE(median, CHECK_PERIOD_LOWEST_MS);
    EXPECT_LE(median, CHECK_PERIOD_HIGHEST_MS);
}

} // namespace
