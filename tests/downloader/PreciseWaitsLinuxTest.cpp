#include "downloader/PreciseWaits.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

// The thread's timer slack is exact while one is held, and what it was before once it is gone.
TEST (PreciseWaits, HoldsTheThreadsTimerSlackAtOneNanosecondAndGivesTheOldOneBack)
{
    const auto before = prctl (PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    ASSERT_GT (before, 1);

    {
        const downloader::PreciseWaits precise;
        EXPECT_EQ (prctl (PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), 1);
    }

    EXPECT_EQ (prctl (PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), before);
}
