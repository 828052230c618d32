#pragma once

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

/** Runs the message loop for a fixed time, e.g. to let anything that is queued arrive. */
inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

} // namespace testing_support
