#include "midi/JuceMidiPorts.h"

namespace midi
{

void silenceMidiServiceErrors()
{
    // Windows' MIDI service (winmm) reports through its return values and prints nothing.
}

} // namespace midi
