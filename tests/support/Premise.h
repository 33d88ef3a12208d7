// For tests whose case rests on a timing premise (a restart between two checks, a
// command before the next check): the scenario says whether its premise held, and it
// is played again from the start while it did not, so a busy machine makes the test
// slower or red, never green without its case. Uses GoogleTest: for test programs only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

// How often a scenario whose premise failed is played again.
constexpr int PREMISE_ATTEMPTS = 5;

// scenario sets *held, and checks its outcomes only when it is true. When the premise
// failed, it may say in *seen what it saw instead, in terms of the behaviour: the last
// attempt's words end the failure, so a fault that keeps the premise from holding does
// not read as a slow machine.
inline void PlayUntilThePremiseHolds(const char* premise,
                                     const std::function<void(bool* held, std::string* seen)>& scenario)
{
    bool held = false;
    std::string seen;
    for (int attempt = 1; !held && attempt <= PREMISE_ATTEMPTS; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        seen.clear();
        scenario(&held, &seen);
        if (testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_TRUE(held) << premise << ": not so in any of " << PREMISE_ATTEMPTS << " attempts"
                      << (seen.empty() ? "" : "; the last one saw ") << seen;
}

inline void PlayUntilThePremiseHolds(const char* premise, const std::function<void(bool* held)>& scenario)
{
    PlayUntilThePremiseHolds(premise, [&](bool* held, std::string*) { scenario(held); });
}
