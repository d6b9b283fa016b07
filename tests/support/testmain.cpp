/*
 * Runs the program's tests in a prepared environment.
 */
#include "tests/support/testenv.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    // Must precede any threads that read the environment.
    testenv::setup();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
