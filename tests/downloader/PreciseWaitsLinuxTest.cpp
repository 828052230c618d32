#include "downloader/EngineFakes.h"
#include "downloader/PreciseWaits.h"

#include <gtest/gtest.h>

#include <mutex>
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

// The engine on its real clock holds exact waits for the transfer and for no longer: each message goes
// out while the engine's thread has a slack of 1 ns, and the link is closed after the thread got its own
// slack (taken over from the thread that made it) back. Without them each of the transfer's pauses may
// end late by the whole slack.
TEST (PreciseWaits, TheEnginesRealClockHoldsThemFromTheFirstMessageToTheLast)
{
    const auto own = prctl (PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    ASSERT_GT (own, 1);

    engine_test::ServingController controller (testing_support::imageMessages (5));
    engine_test::FakeLink link;
    std::mutex lock;
    std::vector<int> atSends, atCloses;
    const auto slackInto = [&lock] (std::vector<int>& into)
    {
        const auto slack = prctl (PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
        const std::lock_guard<std::mutex> l (lock);
        into.push_back (slack);
    };
    link.duringSend = [&] { slackInto (atSends); };
    link.duringClose = [&] { slackInto (atCloses); };

    downloader::Downloader engine (&controller, &link, true);
    controller.engine = &engine;
    ASSERT_TRUE (engine_test::runUpdate (engine, controller, [&] { return link.getSendCalls(); }));

    const std::lock_guard<std::mutex> l (lock);
    EXPECT_EQ (atSends, std::vector<int> (controller.image.size(), 1));
    EXPECT_EQ (atCloses, std::vector<int> { own });
}
