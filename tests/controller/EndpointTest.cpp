#include "support/MessageLoop.h"
#include "support/RecordingController.h"
#include "support/RecordingEndpoints.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using testing_support::pumpUntil;
using testing_support::RecordingController;

namespace
{

/** A message that tells when it is freed (type 18 belongs to no kind). */
class TrackedMessage final : public message::BaseMessage
{
public:
    TrackedMessage (int payloadValue, bool& freedFlag)
        : message::BaseMessage (18), payload (payloadValue), freed (freedFlag)
    {
        freed = false;
    }

    ~TrackedMessage() override { freed = true; }

    bool operator== (const message::BaseMessage& o) const override { return &o == this; }

    const int payload;
    bool& freed;
};

/** An endpoint whose handler is supplied by the test. */
class ScriptedEndpoint final : public controller::Endpoint
{
public:
    explicit ScriptedEndpoint (std::function<void (const message::BaseMessage&)> h) : handler (std::move (h)) {}
    void processMessage (const message::BaseMessage& m) override { handler (m); }

private:
    std::function<void (const message::BaseMessage&)> handler;
};

} // namespace

TEST (Endpoint, MessagesFromAnotherThreadArriveInPostingOrderOnTheMessageThread)
{
    RecordingController r;
    constexpr int count = 200;

    // A thread the test owns and joins: the self-deleting thread of juce::Thread::launch can destroy its
    // own lock while startThread is still releasing it (ThreadSanitizer reports the race in JUCE).
    std::thread poster ([&r]
    {
        for (int i = 0; i < count; ++i)
            r.sendMessage (new message::ProgressUpdate (i));
    });

    const bool allArrived = pumpUntil ([&] { return r.received.size() == (size_t) count; });
    poster.join();
    ASSERT_TRUE (allArrived);
    EXPECT_TRUE (r.onMessageThread);

    const auto got = r.all<message::ProgressUpdate> (message::MessageType::ProgressUpdate);
    ASSERT_EQ (got.size(), (size_t) count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (got[(size_t) i]->getProgress(), (double) i);
}

TEST (Endpoint, PostToSelfWaitsBehindEverythingAlreadyQueued)
{
    std::vector<int> order;
    std::unique_ptr<ScriptedEndpoint> e;
    e = std::make_unique<ScriptedEndpoint> ([&] (const message::BaseMessage& m)
    {
        const auto s = static_cast<const message::UpdateStatus&> (m).getStatus();
        order.push_back (s);
        if (s == 1)
            e->sendMessage (new message::UpdateStatus (99));
    });

    e->sendMessage (new message::UpdateStatus (1));
    e->sendMessage (new message::UpdateStatus (2));
    e->sendMessage (new message::UpdateStatus (3));
    ASSERT_TRUE (pumpUntil ([&] { return order.size() == 4; }));
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3, 99 }));
}

TEST (Endpoint, ForwardedMessageArrivesUnchangedAndIsFreedAfterTheSecondDelivery)
{
    bool freed = false;
    const message::BaseMessage* seenFirst = nullptr;
    const message::BaseMessage* seenSecond = nullptr;
    bool aliveInSecond = false;
    int payloadInSecond = 0;

    ScriptedEndpoint second ([&] (const message::BaseMessage& m)
    {
        seenSecond = &m;
        aliveInSecond = ! freed;
        payloadInSecond = static_cast<const TrackedMessage&> (m).payload;
    });

    ScriptedEndpoint first ([&] (const message::BaseMessage& m)
    {
        seenFirst = &m;
        second.forwardMessage (m);
    });

    first.sendMessage (new TrackedMessage (1234, freed));
    ASSERT_TRUE (pumpUntil ([&] { return seenSecond != nullptr; }));

    EXPECT_EQ (seenSecond, seenFirst);
    EXPECT_TRUE (aliveInSecond);
    EXPECT_EQ (payloadInSecond, 1234);
    EXPECT_TRUE (pumpUntil ([&] { return freed; }, 1000));
}

TEST (Endpoint, MessageToADestroyedEndpointIsFreedWithoutACall)
{
    bool freed = false;
    int calls = 0;
    auto e = std::make_unique<ScriptedEndpoint> ([&] (const message::BaseMessage&) { ++calls; });

    e->sendMessage (new TrackedMessage (1, freed));
    e.reset();
    ASSERT_FALSE (freed); // still queued

    EXPECT_TRUE (pumpUntil ([&] { return freed; }, 1000));
    EXPECT_TRUE (testing_support::drainMessages());
    EXPECT_EQ (calls, 0);
}

namespace
{

/** Runs in the child process: ends it with 0 when everything holds, else with the failed step. */
[[noreturn]] void postAroundTheQuitRequest()
{
    RecordingController r;
    bool lateFreed = false;

    r.sendMessage (new message::UpdateStatus (1));
    juce::JUCEApplicationBase::quit();
    r.sendMessage (new TrackedMessage (2, lateFreed));

    // The late message is not even queued: it is freed at once.
    if (! lateFreed)
        std::_Exit (10);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    // What was queued before the request still arrives; nothing after it does.
    std::_Exit (r.types() == std::vector<int> { 21 } ? 0 : 11);
}

} // namespace

// Asking JUCE to quit stops the loop for the whole process, so this runs in a child process of its own.
TEST (EndpointDeathTest, NothingPostedAfterTheQuitRequestIsDelivered)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (postAroundTheQuitRequest(), ::testing::ExitedWithCode (0), "");
}
