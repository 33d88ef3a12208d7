// The presence check, called as the main thread calls it for each poll, against real
// windows with the voice changer's class and title: when a voice changer counts as found.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "ChangerWindow.h"
#include "activation/ChangerControl.h"
#include "activation/PresenceCheck.h"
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

} // namespace
