// Writes the development firmware image: make-dev-image OUTPUT_FILE
#include "DevImage.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: make-dev-image OUTPUT_FILE\n");
        return 2;
    }

    const auto image = dev_image::make();

    std::FILE* out = std::fopen (argv[1], "wb");

    if (out == nullptr)
    {
        std::fprintf (stderr, "make-dev-image: cannot write %s\n", argv[1]);
        return 1;
    }

    const bool written = std::fwrite (image.data(), 1, image.size(), out) == image.size();
    const bool closed = std::fclose (out) == 0;

    if (! (written && closed))
    {
        std::fprintf (stderr, "make-dev-image: writing %s failed\n", argv[1]);
        return 1;
    }

    std::printf ("%s: %zu bytes\n", argv[1], image.size());
    return 0;
}
