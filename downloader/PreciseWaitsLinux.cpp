#include "downloader/PreciseWaits.h"

#include <sys/prctl.h>

namespace downloader
{

// By default the kernel may end a timed sleep up to 50 us late, to bundle wake-ups. The setting is the
// thread's own, so the thread asks for its waits to be exact and gives the old slack back afterwards.
PreciseWaits::PreciseWaits()
{
    const auto previous = prctl (PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);

    if (previous >= 0 && prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0)
        changed = previous;
}

PreciseWaits::~PreciseWaits()
{
    if (changed >= 0)
        prctl (PR_SET_TIMERSLACK, (unsigned long) changed, 0UL, 0UL, 0UL);
}

} // namespace downloader
