// The main() of every test program: each test starts in a fresh process
// state (support/fresh_process.h).
#include <gtest/gtest.h>

#include "support/fresh_process.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    thtest::InstallFreshProcess();
    return RUN_ALL_TESTS();
}
