#pragma once

#include "controller/Endpoint.h"

#include <juce_events/juce_events.h>
#include <functional>

namespace testing_support
{

/** Runs the message loop in short slices until the condition holds or the time is up.
    Returns whether the condition holds. runDispatchLoopUntil always runs its whole slice, so the
    slices are kept short. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000, int sliceMs = 5)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs);
    }

    return true;
}

/** Runs the message loop for a fixed time: only where time itself is what the test waits for (a
    reply that comes late on purpose, say). To let what is queued arrive, drain the queue instead. */
inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

/** Lets everything that is queued, and everything that it posts in turn, be delivered.

    Each round queues a probe behind whatever is waiting and pumps until the probe arrives, so every
    message queued before it has been handled; a message posted while handling lands behind the probe
    and is flushed by the next round. `rounds` bounds the length of the chains of posts. Returns false
    if a probe did not arrive (the loop has been stopped). */
inline bool drainMessages (int rounds = 6)
{
    struct Probe final : public controller::Endpoint
    {
        void processMessage (const message::BaseMessage&) override { ++arrived; }
        int arrived = 0;
    };

    Probe probe;

    for (int i = 0; i < rounds; ++i)
    {
        probe.sendMessage (new message::ProductInfoRequest());

        if (! pumpUntil ([&] { return probe.arrived == i + 1; }, 5000, 1))
            return false;
    }

    return true;
}


} // namespace testing_support
