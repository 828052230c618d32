#include "message/Messages.h"
#include "support/MessageLoop.h"
#include "support/RecordingController.h"

#include <gtest/gtest.h>

TEST (RecordingController, ReceivesInPostingOrder)
{
    testing_support::RecordingController c;
    c.sendMessage (new message::UpdateStatus (3));
    c.sendMessage (new message::ProgressUpdate (0.5));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return c.received.size() == 2; }));
    EXPECT_EQ (c.types(), (std::vector<int> { 21, 13 }));
    EXPECT_TRUE (c.onMessageThread);
}
