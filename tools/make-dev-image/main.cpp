// Writes a development firmware image: make-dev-image OUTPUT_FILE [DATA_MESSAGES [SEED]]
// Without the two numbers it writes the committed development image (630 data messages).
#include "DevImage.h"

#include <cstdio>
#include <cstdlib>

// Builds the whole image in memory before it opens the output, so a refused count never truncates
// an existing file. Exit codes: 2 for bad arguments, 1 when the file cannot be opened or written.
int main (int argc, char* argv[])
{
    if (argc < 2 || argc > 4)
    {
        std::fprintf (stderr, "usage: make-dev-image OUTPUT_FILE [DATA_MESSAGES [SEED]]\n");
        return 2;
    }

    const auto dataMessages = argc > 2 ? std::atoi (argv[2]) : dev_image::dataMessageCount;
    // Base 0 lets the prefix choose the notation: 0x10 gives 16, 10 gives 10.
    const auto seed = argc > 3 ? (std::uint32_t) std::strtoul (argv[3], nullptr, 0) : dev_image::defaultSeed;

    if (dataMessages < 0)
    {
        std::fprintf (stderr, "make-dev-image: DATA_MESSAGES must be 0 or more\n");
        return 2;
    }

    const auto image = dev_image::make (dataMessages, seed);

    std::FILE* out = std::fopen (argv[1], "wb");

    if (out == nullptr)
    {
        std::fprintf (stderr, "make-dev-image: cannot write %s\n", argv[1]);
        return 1;
    }

    const bool written = std::fwrite (image.data(), 1, image.size(), out) == image.size();
    // fwrite may only fill the stream's buffer, so a full disk can first show here.
    const bool closed = std::fclose (out) == 0;

    if (! (written && closed))
    {
        std::fprintf (stderr, "make-dev-image: writing %s failed\n", argv[1]);
        return 1;
    }

    std::printf ("%s: %zu bytes\n", argv[1], image.size());
    return 0;
}
