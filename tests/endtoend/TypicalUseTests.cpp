// The road of a typical use, step by step, with Focusgate.exe as its own process: the
// exact commands the voice changer receives, the picture and the warning after each
// step, and how soon each command follows what caused it. The scripted demo walks the
// same scenario.
#include <gtest/gtest.h>

#include <cstdio>

#include "TypicalUse.h"

namespace {

TEST(TypicalUse, EachStepSendsItsCommandAndShowsItsPicture)
{
    // The watcher looks every 10 ms; this leaves room for a busy machine, while a watcher
    // that looked only every half second would miss it in most steps. Timed to the
    // command's arrival as the stand-in stamps it, before it writes its log.
    constexpr long long REACTION_BOUND_MS = 100;
    TypicalUse use(MakeScratchFolder(L"typical") + L"standin.log");
    std::string failure;
    ASSERT_TRUE(use.Start(failure)) << failure;

    for (const UseStep& step : TYPICAL_USE) {
        SCOPED_TRACE(step.title);
        const StepOutcome outcome = use.Run(step);
        ASSERT_TRUE(outcome.done) << outcome.failure;
        EXPECT_EQ(outcome.received, step.received);
        EXPECT_EQ(outcome.onPicture, step.onPicture);
        EXPECT_EQ(outcome.warningShows, step.warningShows);
        if (outcome.reactionMs) {
            std::printf("%s: the command came %lld ms after its cause\n", step.shotName, *outcome.reactionMs);
            EXPECT_LE(*outcome.reactionMs, REACTION_BOUND_MS);
        }
    }
    DWORD exitCode = 1234;
    EXPECT_TRUE(use.Finish(exitCode));
    EXPECT_EQ(exitCode, 0u);
}

} // namespace
