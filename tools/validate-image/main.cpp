// Checks a firmware image before it is built into the program: validate-image FILE
// Exit code 0 and one "OK" line for a valid image; 1 and the broken rule with its offset otherwise.
#include "model/ImageValidator.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: validate-image FILE\n");
        return 2;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    juce::MemoryBlock image;

    if (! file.existsAsFile() || ! file.loadFileAsData (image))
    {
        std::fprintf (stderr, "validate-image: %s: cannot read the file\n", argv[1]);
        return 1;
    }

    const auto check = model::validateImage (static_cast<const juce::uint8*> (image.getData()), image.getSize());

    if (! check.isValid())
    {
        std::fprintf (stderr, "validate-image: %s: invalid firmware image: %s\n", argv[1], check.message.toRawUTF8());
        return 1;
    }

    std::printf ("validate-image: %s: OK, %d messages, %zu bytes\n", argv[1], check.messageCount, image.getSize());
    return 0;
}
