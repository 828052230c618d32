#pragma once

#include <juce_core/juce_core.h>

namespace downloader
{

/** While one lives, timed waits on the thread that made it end as close to their deadline as the
    operating system allows. The update engine's real clock holds one for the length of a transfer, whose
    631 pauses between messages add up, and for no longer.

    Each platform has its own (PreciseWaitsLinux.cpp, PreciseWaitsWindows.cpp). Made and destroyed on the
    same thread. */
class PreciseWaits final
{
public:
    PreciseWaits();
    ~PreciseWaits();

private:
    /** What the constructor changed, for the destructor to give back; -1: nothing was changed. */
    juce::int64 changed = -1;

    JUCE_DECLARE_NON_COPYABLE (PreciseWaits)
};

} // namespace downloader
