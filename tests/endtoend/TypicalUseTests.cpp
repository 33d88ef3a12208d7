// The road of a typical use, step by step, with Focusgate.exe as its own process: the
// exact commands the voice changer receives, the picture and the warning after each
// step, and how soon each command follows what caused it. The scripted demo walks the
// same scenario.
#include <gtest/gtest.h>

#include <cstdio>

#include "Premise.h"
#include "TypicalUse.h"

namespace {

// One play of the scenario. *keptUp: no reaction over the bound came while this thread
// itself went unscheduled for longer than STALL_MS, and every command's cause was seen
// (a machine too busy to time anything does neither); only a play that kept up is timed.
void PlayTypicalUse(bool* keptUp)
{
    // The watcher looks every 10 ms; this leaves room for a busy machine, while a watcher
    // that looked only every half second would miss it in most steps. Timed to the
    // command's arrival as the stand-in stamps it, before it writes its log.
    constexpr long long REACTION_BOUND_MS = 100;
    TypicalUse use(MakeScratchFolder(L"typical") + L"standin.log");
    std::string failure;
    ASSERT_TRUE(use.Start(failure)) << failure;

    *keptUp = true;
    for (const UseStep& step : TYPICAL_USE) {
        SCOPED_TRACE(step.title);
        const StepOutcome outcome = use.Run(step);
        ASSERT_TRUE(outcome.done) << outcome.failure;
        EXPECT_EQ(outcome.received, step.received);
        EXPECT_EQ(outcome.onPicture, step.onPicture);
        EXPECT_EQ(outcome.warningShows, step.warningShows);
        if (outcome.causeUnseen) {
            std::printf("%s: the command's cause came unseen, so the scenario is played again\n", step.shotName);
            *keptUp = false;
        }
        if (!outcome.reactionMs)
            continue;
        std::printf("%s: the command came %lld ms after its cause; this thread's longest stall meanwhile %llu ms\n",
                    step.shotName, *outcome.reactionMs, outcome.longestStallMs);
        if (*outcome.reactionMs > REACTION_BOUND_MS && outcome.longestStallMs > STALL_MS) {
            std::printf("the machine stalled while this step was timed, so the scenario is played again\n");
            *keptUp = false;
        } else {
            EXPECT_LE(*outcome.reactionMs, REACTION_BOUND_MS);
        }
    }
    DWORD exitCode = 1234;
    EXPECT_TRUE(use.Finish(exitCode));
    EXPECT_EQ(exitCode, 0u);
}

TEST(TypicalUse, EachStepSendsItsCommandAndShowsItsPicture)
{
    PlayUntilThePremiseHolds("the machine kept up with every timed step", PlayTypicalUse);
}

} // namespace
