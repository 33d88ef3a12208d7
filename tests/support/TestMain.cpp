// The test programs' entry point: GoogleTest's own, with a fault in our code ending the
// program with its report wherever it happens, a test's window procedure included.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/CrashOnFault.h"

int main(int argc, char** argv)
{
    CrashOnFaultInOwnCode();
    // Printed before anything else, as GoogleTest's own entry point does: cmake/wine-run
    // knows a program that never reached main by the missing line.
    std::printf("Running main() from %s\n", __FILE__);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
