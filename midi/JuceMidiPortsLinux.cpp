#include "midi/JuceMidiPorts.h"

#include <alsa/asoundlib.h>

namespace midi
{

namespace
{

void dropAlsaError (const char*, int, const char*, int, const char*, ...)
{
}

} // namespace

void silenceMidiServiceErrors()
{
    snd_lib_error_set_handler (dropAlsaError);
}

} // namespace midi
