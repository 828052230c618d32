// The pedal's SVN number answer, as arbitrary bytes: 8-to-7 unpacking, then reading the number as text
// and as a 32-bit value. Besides the sanitizers' checks, each result is held against what the packing
// rule says it must be.

#include "midi/DeviceProtocol.h"

#include <cstdint>
#include <cstdlib>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

namespace
{

void check (bool condition)
{
    if (! condition)
        std::abort();
}

/** n packed bytes hold n - ceil(n / 8) data bytes: every group of up to eight spends one on its
    leading byte. */
int unpackedSize (int packedSize)
{
    return packedSize - (packedSize + 7) / 8;
}

void checkUnpacking (const juce::uint8* packed, int size, const juce::Array<juce::uint8>& unpacked)
{
    check (unpacked.size() == unpackedSize (size));

    for (int i = 0; i < unpacked.size(); ++i)
    {
        const int group = i / 7, position = i % 7;
        const auto leading = packed[group * 8];
        const auto dataByte = packed[group * 8 + 1 + position];
        const bool highBit = ((leading >> (6 - position)) & 1) != 0;
        check (unpacked[i] == (juce::uint8) (dataByte | (highBit ? 0x80 : 0)));
    }
}

void checkText (const juce::Array<juce::uint8>& unpacked)
{
    const auto text = midi::protocol::svnNumberAsText (unpacked);

    int end = 0;
    while (end < unpacked.size() && unpacked[end] != 0)
        ++end;

    // One character per byte up to the first 00h, whatever the byte's value.
    check (text.length() == end);

    auto character = text.getCharPointer();

    for (int i = 0; i < end; ++i)
        check (character.getAndAdvance() == (juce::juce_wchar) unpacked[i]);
}

void checkValue (const juce::Array<juce::uint8>& unpacked)
{
    juce::String number ("untouched");
    const bool read = midi::protocol::svnNumberAsValue (unpacked, number);

    if (unpacked.size() < 4)
    {
        check (! read);
        check (number == "untouched");
        return;
    }

    check (read);

    const auto raw = (std::uint32_t) unpacked[0] | ((std::uint32_t) unpacked[1] << 8)
                   | ((std::uint32_t) unpacked[2] << 16) | ((std::uint32_t) unpacked[3] << 24);
    check (number == juce::String ((juce::int64) (std::int32_t) raw));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Far longer than any answer to a request the pedal understands.
    if (size > 4096)
        return 0;

    const auto n = (int) size;

    // The unpacking alone, over exactly the input's bytes.
    const auto unpacked = midi::protocol::unpack8to7 (data, n);
    checkUnpacking (data, n, unpacked);
    checkText (unpacked);
    checkValue (unpacked);

    // The same bytes as a whole answer: header and command first, payload after them.
    const juce::Array<juce::uint8> answer (data, n);
    const auto payload = midi::protocol::unpackSvnAnswer (answer);

    if (n <= 6)
        check (payload.isEmpty());
    else
        check (payload == midi::protocol::unpack8to7 (data + 6, n - 6));

    checkText (payload);
    checkValue (payload);
    return 0;
}
