#pragma once

#include "pedal/SysExFormat.h"

#include <cstdint>
#include <vector>

/** The development firmware image: the layout of the real one (start message, data messages of 160
    bytes, end message) with made-up payload bytes. The payload comes from a fixed-seed generator of its
    own, so every machine and every compiler produces the same bytes; the committed image (630 data
    messages, the default seed) is checked against this function. Other counts and seeds make images of
    the same layout for trying a build with another image. Header-only so that the tests can call it
    without the tool. */
namespace dev_image
{

constexpr int dataMessageCount = 630;
constexpr int payloadSize = 151;
constexpr std::uint8_t modelId = 0x22;
constexpr std::uint32_t defaultSeed = 0x5a334b22u;

/** xorshift32: tiny and fully specified, unlike the standard library's distributions. */
class Generator
{
public:
    explicit Generator (std::uint32_t seed) noexcept : state (seed != 0 ? seed : 1u) {}

    std::uint32_t next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

private:
    std::uint32_t state;
};

inline std::vector<std::uint8_t> make (int dataMessages = dataMessageCount, std::uint32_t seed = defaultSeed)
{
    Generator generator (seed);
    pedal::Bytes image = pedal::imageMessage (pedal::startMessage, modelId);
    pedal::Bytes payload;

    for (int i = 0; i < dataMessages; ++i)
    {
        payload.clearQuick();

        for (int k = 0; k < payloadSize; ++k)
            payload.add (static_cast<std::uint8_t> ((generator.next() >> 24) & 0x7f));

        image.addArray (pedal::imageMessage (pedal::dataMessage, modelId, payload));
    }

    image.addArray (pedal::imageMessage (pedal::endMessage, modelId));
    return std::vector<std::uint8_t> (image.begin(), image.end());
}

} // namespace dev_image
